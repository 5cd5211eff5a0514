# Tivalo: `make run` and `make test` do the whole set-up on a fresh Debian 12 machine.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

.PHONY: deps configure program build run test test-asan bench fuzz check-win32 clean

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

# The program, its library and the QML module and resources it loads; no tests.
program: configure
	cmake --build $(BUILD) --target tivalo -j $(JOBS)

# Everything: the program, the tests, the fuzz replays and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Without a display the player starts on a virtual one (Xvfb, installed by deps).
run: program
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display found; starting Tivalo on a virtual display (Xvfb)"; \
	  exec xvfb-run -a -s '-screen 0 1920x1080x24' $(BUILD)/tivalo; \
	fi; \
	exec $(BUILD)/tivalo

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite built with g++'s AddressSanitizer and UndefinedBehaviorSanitizer in its
# own build folder; any report fails the test that caused it.
test-asan: deps
	@test -f $(ASAN_BUILD)/build.ninja || cmake -S . -B $(ASAN_BUILD) -G Ninja \
	  -DTIVALO_SANITIZE=ON -DTIVALO_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	# Leak checking is off for now: tests end with detached box writes still suspended, whose
	# coroutine frames LeakSanitizer reports; ASAN_OPTIONS=detect_leaks=1 turns it back on.
	cd $(ASAN_BUILD) && ASAN_OPTIONS=$${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1} \
	  LSAN_OPTIONS=$${LSAN_OPTIONS:-suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0} \
	  UBSAN_OPTIONS=$${UBSAN_OPTIONS:-print_stacktrace=1} \
	  ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done
	@echo "== a 4 GiB download killed at ten random points and resumed"
	@/usr/bin/time -f "%e s, peak RSS %M kB (the parent)" env TIVALO_DOWNLOAD_KILL_BYTES=4294967296 \
	  $(BUILD)/tests/playback_tests --gtest_filter='DownloadManagerKill.*'

# Fuzzes every target (or FUZZ_TARGETS) for FUZZ_SECONDS each with clang's libFuzzer, ASan
# and UBSan in its own build folder; see fuzz/README.md.
fuzz: deps
	@test -f $(FUZZ_BUILD)/build.ninja || cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_CXX_COMPILER=clang++ -DTIVALO_FUZZ=ON -DTIVALO_BUILD_TESTS=OFF -DTIVALO_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)
	bash scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The Windows-only code (runner/win32/) compiled, its resources compiled and both linked
# with mingw-w64 into an executable that is never run: a compile check, in seconds.
check-win32: deps
	@bash scripts/check-win32 $(BUILD)/win32-check

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
