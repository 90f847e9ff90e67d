# tipctl: the two commands of the README and the developer's shortcuts.
#   make sim        run the virtual station (interactive on a terminal, demo scenario otherwise)
#   make test       install what is missing, build everything, run every test (also sanitized)
#   make bench      run the benchmarks and print their figures
#   make firmware   build both firmware images for the chip (build/firmware-p1, build/firmware-p2)
#   make budget     build the images and check their flash and static RAM against the budgets
#   make reliability  the reliability suite's long forms (24 simulated hours of use among them)
#   make size       build the images and report flash, static RAM and the largest symbols
#   make flash PROFILE=1|2   write one image over an ST-Link; the settings page is left alone
#   make erase-settings      erase the settings page: the next start writes factory defaults

JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS)

.PHONY: deps sim test test-host test-asan test-emu reliability bench firmware budget size flash erase-settings clean

deps:
	@tools/install-deps.sh

# On a terminal: the interactive station. Otherwise: the demo scenario, headless, into out/demo/.
sim: deps
	cmake --preset host >/dev/null
	cmake --build --preset host --target tipctl-sim -j $(JOBS)
	build/host/apps/tipctl-sim/tipctl-sim $(SIM_ARGS)

test: deps test-host test-asan budget test-emu

test-host:
	cmake --preset host
	cmake --build --preset host -j $(JOBS)
	cd build/host && $(CTEST)

# The real images on the emulated chip (after the images are built); a missing image fails here.
test-emu: firmware
	cmake --preset host
	cmake --build --preset host -j $(JOBS)
	cd build/host && TIPCTL_REQUIRE_IMAGES=1 $(CTEST) -R '^emu_'

test-asan:
	cmake --preset host-asan
	cmake --build --preset host-asan -j $(JOBS)
	cd build/host-asan && $(CTEST) -LE emu_image

# Every reliability check in its long form, with its figures and goals (tests/reliability/run.sh);
# the short forms run in make test.
reliability: deps firmware
	cmake --preset host
	cmake --build --preset host -j $(JOBS)
	tests/reliability/run.sh build/host long

# Only the benchmark programs and the apps they time are built optimised; the tests have their
# own builds.
bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target bench/all apps/all
	tools/run-benchmarks.sh build/bench

PROFILES = 1 2
IMAGES = $(foreach p,$(PROFILES),build/firmware-p$(p)/tipctl-p$(p).elf)
SETTINGS_PAGE = 0x0800FC00
SETTINGS_PAGE_SIZE = 1024

firmware:
	@for p in $(PROFILES); do \
	  cmake --preset firmware-p$$p >/dev/null && \
	  cmake --build --preset firmware-p$$p -j $(JOBS) || exit 1; \
	done

budget: firmware
	tools/firmware-budget.py --check $(IMAGES)

size: firmware
	tools/firmware-budget.py --top 20 $(IMAGES)

# st-flash erases and writes only the pages the image covers (it ends below the settings page).
flash:
	@case "$(PROFILE)" in 1|2) ;; *) echo "usage: make flash PROFILE=1|2" >&2; exit 2;; esac
	cmake --preset firmware-p$(PROFILE) >/dev/null
	cmake --build --preset firmware-p$(PROFILE) -j $(JOBS)
	st-flash --reset write build/firmware-p$(PROFILE)/tipctl-p$(PROFILE).bin 0x08000000

# Writing an all-0xFF page leaves it erased: the firmware then finds no valid record.
erase-settings:
	mkdir -p build
	head -c $(SETTINGS_PAGE_SIZE) /dev/zero | tr '\000' '\377' > build/erased-settings-page.bin
	st-flash --reset write build/erased-settings-page.bin $(SETTINGS_PAGE)

clean:
	rm -rf build
