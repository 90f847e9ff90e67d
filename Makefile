# tipctl: the two commands of the README and the developer's shortcuts.
#   make sim        run the virtual station (interactive on a terminal, demo scenario otherwise)
#   make test       install what is missing, build everything, run every test (also sanitized)
#   make bench      run the benchmarks and print their figures
#   make firmware   build both firmware images for the chip

JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS)

.PHONY: deps sim test test-host test-asan bench firmware clean

deps:
	@tools/install-deps.sh

# On a terminal: the interactive station. Otherwise: the demo scenario, headless, into out/demo/.
sim: deps
	cmake --preset host >/dev/null
	cmake --build --preset host --target tipctl-sim -j $(JOBS)
	build/host/apps/tipctl-sim/tipctl-sim $(SIM_ARGS)

test: deps test-host test-asan

test-host:
	cmake --preset host
	cmake --build --preset host -j $(JOBS)
	cd build/host && $(CTEST)

test-asan:
	cmake --preset host-asan
	cmake --build --preset host-asan -j $(JOBS)
	cd build/host-asan && $(CTEST)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	tools/run-benchmarks.sh build/bench

clean:
	rm -rf build
