# The two commands of the README's quick start. Both install what the machine lacks first.
#   make race [ARGS="..."] [MORV_EXE=/path/to/morv]   build and run the race test
#   make check                                           build and run the whole test suite

BUILD_DIR ?= build
MORV_EXE ?=
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: race check deps configure build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DMORV_EXE="$(MORV_EXE)" >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

race: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target skorrel morv
	@status=0; $(BUILD_DIR)/skorrel $(ARGS) || status=$$?; \
	  if [ $$status -ne 0 ]; then echo "skorrel exited with status $$status" >&2; fi; exit $$status

check: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory check-asan check-tsan check-windows

# The Windows flavour: cross-built with mingw-w64, its tests run under Wine.
#   make check-windows [WINDOWS_MORV_EXE='Z:\path\to\morv.exe']
WINDOWS_BUILD_DIR ?= build-windows
WINDOWS_MORV_EXE ?=

.PHONY: check-windows
check-windows: deps
	@cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DMORV_EXE="$(WINDOWS_MORV_EXE)" >/dev/null
	@cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)
	@scripts/wine-run --prefix $(WINDOWS_BUILD_DIR)/wine-prefix cmd /c exit
	@cd $(WINDOWS_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The unit tests and the race again, built with sanitizers (see scripts/check-sanitized):
# ASan with UBSan, and TSan, each in a build directory of its own. `check` runs both after
# the main suite.
.PHONY: check-asan check-tsan
check-asan: deps
	@JOBS=$(JOBS) scripts/check-sanitized address build-asan

check-tsan: deps
	@JOBS=$(JOBS) scripts/check-sanitized thread build-tsan

# Fuzzing with libFuzzer (needs clang): every target of fuzz/ for FUZZ_SECONDS each.
#   make fuzz [FUZZ_SECONDS=60]
FUZZ_SECONDS ?= 60

.PHONY: fuzz
fuzz:
	@scripts/install-deps --fuzz
	@JOBS=$(JOBS) scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# Benchmarks: an optimised build of its own with the programs of bench/, then one table of
# figures (bench/README.md says what each is).
#   make bench [BENCH_ARGS="--quick"]
BENCH_BUILD_DIR ?= build-bench
BENCH_ARGS ?=

.PHONY: bench
bench:
	@scripts/install-deps --bench
	@cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DSKORREL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)
	@scripts/bench $(BENCH_BUILD_DIR) $(BENCH_ARGS)
