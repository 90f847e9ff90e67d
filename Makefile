# tipctl: the two commands of the README and the developer's shortcuts. `make help` (and plain
# `make`) prints the lines below that start with "#:", grouped as the README's sections group
# the targets; tests/app/make_targets.sh checks that they name every target of this file.
#
#: The two commands
#:   make sim             run the virtual station (interactive on a terminal, the demo otherwise)
#:   make test            install what is missing, build everything, run every test (also
#:                        sanitized); ends with a line per stage and the total "N passed, M failed"
#:   make help            list these targets (also what plain `make` does)
#:   make check-format    check the C++ sources against .clang-format (a stage of make test)
#:   make test-host       build the host programs and run their tests (make test runs them in
#:                        test-host-emu)
#:   make test-asan       the host tests under ASan and UBSan, but for the whole-image runs (a stage)
#:   make build-host      configure and build the host programs and tests (build/host)
#:   make build-asan      the same under ASan and UBSan (build/host-asan)
#:   make test-host-emu   the host and emulator stages' tests in one CTest run, as make test runs them
#:   make reliability     the reliability suite's long forms (24 simulated hours of use among them)
#: The virtual station in a web browser
#:   make web             build the page (both profiles) and serve it on 127.0.0.1 (WEB_PORT)
#:   make web-dist        the page, its modules and their JavaScript in one folder for any server
#:   make test-web        the page in headless Chromium against tipctl-sim (a stage of make test)
#: The real images under emulation (PROFILE=1|2, default 1)
#:   make emu             run the image in tipctl-emu: interactive on a terminal, the demo otherwise
#:   make debug           the image halted at reset under gdb (GDB_PORT, default 3333); GDB_SCRIPT
#:                        runs a gdb command file once gdb is connected
#:   make emu-tools       build the image and tipctl-emu only
#:   make test-emu        build both images and run the emulator's tests (a stage of make test)
#: Fuzz targets
#:   make fuzz            each fuzz target under libFuzzer for FUZZ_SECONDS (default 120;
#:                        FUZZ_TARGETS picks some); its finds go to build/fuzz-out/NAME/finds/
#: Performance figures
#:   make bench           run the benchmarks and print their figures; with BASE=<git ref> also the
#:                        board's speeds of that ref's tree and of this one side by side
#: The firmware images
#:   make firmware        build both images for the chip (build/firmware-p1, build/firmware-p2)
#:   make budget          build the images and check flash and static RAM against the budgets
#:                        (a stage of make test)
#:   make size            build the images and report flash, static RAM and the largest symbols
#:   make image-check     build the images with and without the firmware's work points (what
#:                        tells the virtual board of work and ring reads) and compare their bytes
#:   make flash           write the image of PROFILE=1|2 over an ST-Link; the settings pages stay
#:   make erase-settings  erase the settings pages: the next start writes the factory defaults
#: Housekeeping
#:   make deps            install the Debian packages the build and the tests need
#:   make clean           remove every build folder

JOBS ?= $(shell nproc)
# CTest in a build folder (tools/ctest-in.sh): one run at a time there, each with a fresh folder
# for the tests' temporary files. A test that hangs fails after 10 minutes (the slowest take well
# under one even on 2 cores).
CTEST = tools/ctest-in.sh
CTEST_ARGS = --output-on-failure --timeout 600 -j $(JOBS)

.DEFAULT_GOAL := help
.PHONY: help deps sim test test-host test-asan test-emu bench firmware budget size flash erase-settings clean
.PHONY: web web-dist test-web check-format reliability fuzz build-host build-asan test-host-emu image-check

# Prints the list at the top of this file.
help:
	@sed -n 's/^#: \{0,1\}//p' $(firstword $(MAKEFILE_LIST))

# Installs the Debian packages the build and the tests need (tools/install-deps.sh).
deps:
	@tools/install-deps.sh

# On a terminal: the interactive station. Otherwise: the demo scenario, headless, into out/demo/.
sim: deps
	@echo "Configuring the host build in build/host ..."
	@cmake --preset host >/dev/null
	@echo "Building tipctl-sim (the first build compiles the firmware and the virtual board) ..."
	@cmake --build --preset host --target tipctl-sim -j $(JOBS)
	build/host/apps/tipctl-sim/tipctl-sim $(SIM_ARGS)

# The stages side by side (tools/test-stages.py), each NAME=CHECK@BUILDS, in the summary's order;
# NAME/REGEX=CHECK takes the tests REGEX names from another stage's run of CHECK. Every folder is
# built once, before the checks that use it. The builds and the CTest runs go one at a time, in
# the order of TEST_QUEUE, each with all of JOBS; the light checks (format, budget, web: one
# process each, seconds long) run beside them as soon as their folders are built. Each stage's
# output is in build/test-logs/STAGE.log; the summary ends with a line per stage (a failed one
# names its log) and the total.
TEST_STAGES = format=check-format host=test-host-emu@build-host sanitizers=test-asan@build-asan \
  budget=budget@firmware emulator/^emu_=test-host-emu@build-host,firmware \
  web=test-web@build-host,web-dist
TEST_QUEUE = firmware build-host web-dist test-host-emu build-asan test-asan
test: deps
	@JOBS=$(JOBS) MAKE="$(MAKE) BUILT=1" tools/test-stages.py --queue '$(TEST_QUEUE)' $(TEST_STAGES)

# Checks the C++ sources against .clang-format (a stage of make test).
# tools/check-format.sh --fix rewrites them.
check-format:
	tools/check-format.sh

# The folders of the host build and of the sanitized one.
build-host:
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

build-asan:
	cmake --preset host-asan
	cmake --build --preset host-asan -j $(JOBS)

# Each test target builds what its checks use first, unless BUILT=1 says that it is built (make
# test builds every folder once, then runs the checks).

# The host build and its tests.
# The whole-image runs are left to the emulator stage, which builds the images first, so that an
# image older than the sources is never the one tested.
test-host: $(if $(BUILT),,build-host)
	$(CTEST) build/host $(CTEST_ARGS) -LE emu_image

# The real images on the emulated chip, after building them; a missing image fails here.
test-emu: $(if $(BUILT),,firmware build-host)
	TIPCTL_REQUIRE_IMAGES=1 $(CTEST) build/host $(CTEST_ARGS) -R '^emu_'

# Every test of build/host in one run, the images built first: the host stage's and the
# emulator's tests share the cores and CTest's order (the longest first).
test-host-emu: $(if $(BUILT),,firmware build-host)
	TIPCTL_REQUIRE_IMAGES=1 $(CTEST) build/host $(CTEST_ARGS)

# The host tests under ASan and UBSan, but for the emulator's whole-image runs.
test-asan: $(if $(BUILT),,build-asan)
	$(CTEST) build/host-asan $(CTEST_ARGS) -LE emu_image

# Every reliability check in its long form, with its figures and goals (tests/reliability/run.sh);
# the short forms run in make test.
reliability: deps firmware build-host
	cmake --preset host-asan
	cmake --build --preset host-asan -j $(JOBS) --target hostile_pages
	tests/reliability/run.sh build/host long

# The station in a web page: WebAssembly modules of both profiles, built with Debian's emscripten.
WEB_DIST = build/web/web-dist
WEB_PORT ?= 0

web-dist: deps
	cmake --preset web >/dev/null
	cmake --build --preset web -j $(JOBS)
	@echo "$(WEB_DIST)/: the page for any static web server"

web: web-dist
	apps/web/serve.py $(WEB_DIST) --port $(WEB_PORT) --open

# The page in Debian's headless Chromium, against the native goldens and tipctl-sim's traces.
test-web: $(if $(BUILT),,web-dist)
ifndef BUILT
	cmake --preset host >/dev/null
	cmake --build --preset host --target tipctl-sim -j $(JOBS)
endif
	cd tests/web && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
	node tests/web/web_test.mjs $(WEB_DIST) build/host/apps/tipctl-sim/tipctl-sim

# The fuzz targets (tests/fuzz/) built with clang's libFuzzer and sanitizers in build/fuzz, each
# run for FUZZ_SECONDS in turn (tools/fuzz.sh); make test replays their corpora instead.
FUZZ_SECONDS ?= 120
FUZZ_TARGETS ?=
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzz-targets
	tools/fuzz.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Only the benchmark programs and the apps they time are built optimised; the tests have their
# own builds. BASE=<git ref>: that ref's board benchmark is built in build/bench-base (a worktree
# kept for the next run) and both trees' runs interleave (tools/bench-side-by-side.sh).
bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target bench/all apps/all
	tools/run-benchmarks.sh build/bench
	$(if $(BASE),tools/bench-side-by-side.sh '$(BASE)' $(JOBS))

PROFILES = 1 2
IMAGES = $(foreach p,$(PROFILES),build/firmware-p$(p)/tipctl-p$(p).elf)
# The backup page and the settings page above it.
SETTINGS_PAGES = 0x0800F800
SETTINGS_PAGES_SIZE = 2048

firmware:
	@for p in $(PROFILES); do \
	  cmake --preset firmware-p$$p >/dev/null && \
	  cmake --build --preset firmware-p$$p -j $(JOBS) || exit 1; \
	done

budget: $(if $(BUILT),,firmware)
	tools/firmware-budget.py --check $(IMAGES)

size: firmware
	tools/firmware-budget.py --top 20 $(IMAGES)

image-check:
	tools/check-work-points-image.sh $(JOBS)

# st-flash erases and writes only the pages the image covers (it ends below the settings page).
flash:
	@case "$(PROFILE)" in 1|2) ;; *) echo "usage: make flash PROFILE=1|2" >&2; exit 2;; esac
	cmake --preset firmware-p$(PROFILE) >/dev/null
	cmake --build --preset firmware-p$(PROFILE) -j $(JOBS)
	st-flash --reset write build/firmware-p$(PROFILE)/tipctl-p$(PROFILE).bin 0x08000000

# Writing all-0xFF pages leaves them erased: the firmware then finds no valid record.
erase-settings:
	mkdir -p build
	head -c $(SETTINGS_PAGES_SIZE) /dev/zero | tr '\000' '\377' > build/erased-settings-pages.bin
	st-flash --reset write build/erased-settings-pages.bin $(SETTINGS_PAGES)

# Removes every build folder.
clean:
	rm -rf build

# The real images on the emulated chip (tipctl-emu): PROFILE=1|2 picks the image (default 1).
.PHONY: emu debug emu-tools
EMU = build/host/apps/tipctl-emu/tipctl-emu
GDB_PORT ?= 3333
GDB ?= $(shell command -v gdb-multiarch || command -v arm-none-eabi-gdb)
GDB_SCRIPT ?=
EMU_PROFILE = $(if $(PROFILE),$(PROFILE),1)
EMU_IMAGE = build/firmware-p$(EMU_PROFILE)/tipctl-p$(EMU_PROFILE).elf

# Builds the image of PROFILE and tipctl-emu.
emu-tools: deps
	@case "$(EMU_PROFILE)" in 1|2) ;; *) echo "usage: make $(MAKECMDGOALS) PROFILE=1|2" >&2; exit 2;; esac
	cmake --preset firmware-p$(EMU_PROFILE) >/dev/null
	cmake --build --preset firmware-p$(EMU_PROFILE) -j $(JOBS)
	cmake --preset host >/dev/null
	cmake --build --preset host --target tipctl-emu -j $(JOBS)

# Runs the image of PROFILE in tipctl-emu: interactive on a terminal, the demo scenario otherwise.
# EMU_ARGS adds options.
emu: emu-tools
	$(EMU) --profile $(EMU_PROFILE) $(EMU_ARGS)

# The image of PROFILE halted at reset under gdb (GDB_PORT, default 3333), the demo to play.
# The scenario plays while gdb lets the core run; leaving gdb detaches it, and the scenario runs
# on to its end with its outputs in out/debug/ (tools/debug-session.sh). GDB_SCRIPT=FILE runs a
# gdb command file once gdb is connected.
debug: emu-tools
	@GDB="$(GDB)" GDB_SCRIPT="$(GDB_SCRIPT)" tools/debug-session.sh $(EMU) $(EMU_IMAGE) $(GDB_PORT) apps/tipctl-sim/demo.scn \
	  out/debug --profile $(EMU_PROFILE) $(EMU_ARGS)
