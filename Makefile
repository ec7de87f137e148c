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
