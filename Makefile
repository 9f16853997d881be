# The two set-up commands of the README, and a few more for developers.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure build test unit demo bench fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A test that fails runs once more: the X tests share the machine with
# everything else, and a window manager under load can be late. A test that
# fails twice fails the run.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2

unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

# Only the player and the packager: the tests and benchmarks are make test's.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target lumenplay lwpack
	@scripts/demo $(BUILD)

bench: build
	@scripts/bench $(BUILD)

# The fuzzers of tests/fuzz, each for FUZZ_SECONDS, in their own clang build.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD)
