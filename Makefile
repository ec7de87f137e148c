# The commands of the README. Each installs what the machine lacks first, then configures,
# builds and tests through the presets of CMakePresets.json.
#   make race [ARGS="..."] [MORV_EXE=/path/to/morv]   build and run the race test
#   make check                                           the Linux build and its whole suite
#   make check-all                                       check, the sanitizer builds, Release (with the
#                                                        benchmark script's smoke run), Windows
# CMAKE_ARGS goes to every configure step, e.g. CMAKE_ARGS=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache.

MORV_EXE ?=
ARGS ?=
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Most tests wait on their children more than they compute (the default suite keeps a third of
# two processors busy): twice as many tests as processors run at a time. ThreadSanitizer's
# run keeps its processors busy already and runs one per processor.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

.PHONY: race check check-all check-hunt check-asan check-tsan check-release check-windows fuzz bench

# Tests off: the race needs neither GoogleTest nor the test programs. It shares build/ with
# `make check`, whose objects it reuses.
race:
	@scripts/install-deps --race
	@cmake --preset race -DMORV_EXE="$(MORV_EXE)" $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset race -j $(JOBS)
	@status=0; build/skorrel $(ARGS) || status=$$?; \
	  if [ $$status -ne 0 ]; then echo "skorrel exited with status $$status" >&2; fi; exit $$status

# The hunts' end-to-end tests (label hunt: hundreds of traced trials each, minutes in all) are
# left to check-hunt, so that the check before a commit stays within a few minutes. The
# explorations (label exploration) and the slow tests (label slow: the long explorations, and
# the race's 12 s waits) run after the other tests, two at a time and beside nothing else: a
# busy neighbour makes a listener late. Both runs go on whatever the other gave, and the check
# fails when either did.
EXPLORATION_JOBS ?= 2

check:
	@scripts/install-deps
	@cmake --preset default -DMORV_EXE="$(MORV_EXE)" $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset default -j $(JOBS)
	@status=0; \
	  ctest --preset default -j $(TEST_JOBS) -LE 'hunt|exploration|slow' || status=$$?; \
	  ctest --preset default -j $(EXPLORATION_JOBS) -L 'exploration|slow' || status=$$?; \
	  exit $$status

# The hunts against the stand-in, in the tree that check built: three at a time, since each
# waits on its traced trials far more than it computes (the one that must run alone says so).
HUNT_JOBS ?= 3

check-hunt:
	@scripts/install-deps
	@cmake --preset default -DMORV_EXE="$(MORV_EXE)" $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset default -j $(JOBS)
	@ctest --preset default -L hunt -j $(HUNT_JOBS)

# Continuous integration (.ci/run): everything, each flavour in a build directory of its own.
check-all: check
	@$(MAKE) --no-print-directory check-hunt check-asan check-tsan check-release check-windows

# The unit tests and the race again, built with sanitizers: ASan with UBSan, and TSan. The
# test presets leave out the tests labelled slow or hunt and set the sanitizers' run-time options.
check-asan check-tsan: check-%:
	@scripts/install-deps
	@cmake --preset $* $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset $* -j $(JOBS)
	@ctest --preset $* -j $(if $(filter tsan,$*),$(JOBS),$(TEST_JOBS))

# The optimised build a packager makes: its programs and the benchmark programs (the build
# preset's targets; the test programs, which nothing here would run, are the default build's);
# the race proves the programs. The benchmark script then runs once in its smoke form (each
# section once on a tiny input, every output read, no figure judged), so that it cannot break
# unseen.
check-release:
	@scripts/install-deps --bench
	@cmake --preset release $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@build-release/skorrel
	@scripts/bench build-release --smoke

# The Windows flavour: cross-built with mingw-w64, its tests run under Wine. The Wine server,
# which lingers after its last program to spare the next one its start, is ended after the
# tests, so that nothing of the run outlives it.
#   make check-windows [WINDOWS_MORV_EXE='Z:\path\to\morv.exe']
WINDOWS_MORV_EXE ?=

check-windows:
	@scripts/install-deps --windows
	@cmake --preset windows -DMORV_EXE="$(WINDOWS_MORV_EXE)" $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset windows -j $(JOBS)
	@scripts/wine-run --prefix build-windows/wine-prefix cmd /c exit
	@status=0; ctest --preset windows -j $(JOBS) || status=$$?; \
	  scripts/wine-run --prefix build-windows/wine-prefix --end; exit $$status

# Fuzzing with libFuzzer (needs clang): every target of fuzz/ for FUZZ_SECONDS each.
#   make fuzz [FUZZ_SECONDS=60]
FUZZ_SECONDS ?= 60

fuzz:
	@scripts/install-deps --fuzz
	@JOBS=$(JOBS) scripts/run-fuzzers $(FUZZ_SECONDS)

# Benchmarks: an optimised build of its own with the programs of bench/, then one table of
# figures (bench/README.md says what each is).
#   make bench [BENCH_ARGS="--quick"]
BENCH_ARGS ?=

bench:
	@scripts/install-deps --bench
	@cmake --preset bench $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@scripts/bench build-bench $(BENCH_ARGS)
