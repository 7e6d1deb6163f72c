# The two commands of the README: `make run` and `make test`; and a sysop's install:
# `make install` / `make uninstall` (PREFIX, DESTDIR) and `make deb`. The install holds the
# door kit too: the libraries, headers, pkg-config and CMake files of a door author, and
# the test kit.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SANBUILD ?= build-sanitize
FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
# Runs of the signal test (tests/e2e/test_signals.py): a few dozen in make test,
# hundreds in make fuzz.
FUZZ_SIGNAL_RUNS ?= 300
# The seed of the shuffled runs of the unit-test programs (normal build): fixed, so an
# order that fails can be run again; another order with TEST_SEED=N (1 to 99999).
TEST_SEED ?= 2023
# make test checks the layout of the C++ files (make format-check) when this is 1.
FORMAT_CHECK ?= 1
PREFIX ?= /usr/local
DESTDIR ?=
DEBDIR ?= $(BUILD)
PACKAGES = g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev tmux socat python3 python3-pyte expect \
	dpkg-dev groff-base pkgconf clang libclang-rt-14-dev clang-format clang-tidy

.DEFAULT_GOAL := build
.PHONY: run test build build-sanitize build-fuzz fuzz deps bench clean compile install uninstall deb \
	format-check tidy

# Told before anything is built: the install commands cannot use such directories.
ifneq ($(filter install uninstall,$(MAKECMDGOALS)),)
  ifneq ($(word 2,x$(DESTDIR)x),)
    $(error DESTDIR "$(DESTDIR)" holds a blank; give a staging directory without blanks)
  endif
  ifeq ($(filter /%,$(firstword $(PREFIX))),)
    $(error PREFIX "$(PREFIX)" is no absolute directory; give one such as /usr/local)
  endif
endif
INSTALL_ROOT = $(if $(DESTDIR),$(abspath $(DESTDIR)))$(PREFIX)
INSTALL_DIRS = "$(INSTALL_ROOT)/bin" "$(INSTALL_ROOT)/share/man/man1" "$(INSTALL_ROOT)/share/doc/langdoor" \
	"$(INSTALL_ROOT)/include" "$(INSTALL_ROOT)/lib" "$(INSTALL_ROOT)/share/man/man3" \
	"$(INSTALL_ROOT)/share/doc/liblangdoor-dev"

deps:
	@bash tools/ensure-packages.sh $(PACKAGES)

build: deps
	@cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build "$(BUILD)" -j $(JOBS)

build-sanitize: deps
	@cmake -S . -B "$(SANBUILD)" -DCMAKE_BUILD_TYPE=Debug -DLANGDOOR_SANITIZE=ON >/dev/null
	@cmake --build "$(SANBUILD)" -j $(JOBS)

# The fuzz targets of tests/fuzz/: clang with libFuzzer, ASan and UBSan.
build-fuzz: deps
	@cmake -S . -B "$(FUZZBUILD)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANGDOOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build "$(FUZZBUILD)" -j $(JOBS)

# Only the door itself (and its manual page): the test targets are make test's.
run: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target langdoor
	@bash examples/run-local.sh $(BUILD)/langdoor

test: build build-sanitize build-fuzz
ifeq ($(FORMAT_CHECK),1)
	@echo "== format: every tracked C++ file as .clang-format lays it out"
	@bash tools/format-check.sh $(JOBS)
endif
	@if command -v clang-tidy >/dev/null; then \
	  echo "== tidy: clang-tidy over src/"; bash tools/tidy.sh "$(BUILD)" $(JOBS); \
	else echo "== tidy: skipped, clang-tidy is not installed"; fi
	@echo "== tests: normal build; each unit-test program also whole, shuffled with seed $(TEST_SEED)"
	@cd "$(BUILD)" && GTEST_RANDOM_SEED=$(TEST_SEED) ctest --output-on-failure -j $(JOBS)
	@echo "== tests: AddressSanitizer + UndefinedBehaviorSanitizer build"
	@cd "$(SANBUILD)" && ctest --output-on-failure -j $(JOBS)
	@echo "== tests: every fuzz target once over its corpus"
	@cd "$(FUZZBUILD)" && ctest --output-on-failure -j $(JOBS)

# The layout .clang-format gives, over every tracked C++ file.
format-check:
	@bash tools/format-check.sh $(JOBS)

# clang-tidy's checks (.clang-tidy) over src/, with the normal build's compile commands.
tidy: build
	@bash tools/tidy.sh "$(BUILD)" $(JOBS)

# Fuzzing for real: every target at once for FUZZ_SECONDS each, then the signal test
# with FUZZ_SIGNAL_RUNS runs.
fuzz: build build-fuzz
	@bash tests/fuzz/run.sh "$(FUZZBUILD)" $(FUZZ_SECONDS)
	@echo "== signals at random moments, $(FUZZ_SIGNAL_RUNS) runs"
	@LANGDOOR_SIGNAL_RUNS=$(FUZZ_SIGNAL_RUNS) /usr/bin/python3 tests/e2e/test_signals.py "$(BUILD)/langdoor"

# The benchmarks count the door's system calls with strace.
bench: deps
	@bash tools/ensure-packages.sh strace
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLANGDOOR_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash bench/run-all.sh build-bench

# An install brings an existing build up to date but never configures it again, so a
# `sudo make install` after `make` leaves no file of root's in the sysop's build tree.
compile: $(BUILD)/CMakeCache.txt
	@cmake --build "$(BUILD)" -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	@$(MAKE) --no-print-directory build BUILD="$(BUILD)"

install: compile
	@bash tools/check-writable.sh $(INSTALL_DIRS)
	@DESTDIR="$(if $(DESTDIR),$(abspath $(DESTDIR)))" cmake --install "$(BUILD)" --prefix "$(PREFIX)"

uninstall:
	@bash tools/check-writable.sh $(INSTALL_DIRS)
	rm -f "$(INSTALL_ROOT)/bin/langdoor" "$(INSTALL_ROOT)/bin/oneliners" "$(INSTALL_ROOT)/share/man/man1/langdoor.1"
	rm -f "$(INSTALL_ROOT)/bin/langdoor-try" "$(INSTALL_ROOT)/share/man/man1/langdoor-try.1"
	rm -rf "$(INSTALL_ROOT)/share/doc/langdoor"
	rm -f "$(INSTALL_ROOT)/lib/liblangdoor.a" "$(INSTALL_ROOT)/lib/liblangdoor.so"* \
	  "$(INSTALL_ROOT)/lib/liblangdoor-testing.a" "$(INSTALL_ROOT)/lib/pkgconfig/langdoor.pc" \
	  "$(INSTALL_ROOT)/lib/pkgconfig/langdoor-testing.pc" "$(INSTALL_ROOT)/share/man/man3/langdoor.3"
	rm -rf "$(INSTALL_ROOT)/include/langdoor" "$(INSTALL_ROOT)/lib/cmake/langdoor" \
	  "$(INSTALL_ROOT)/share/doc/liblangdoor-dev"

deb: compile
	@bash tools/build-deb.sh "$(BUILD)" "$(DEBDIR)"

clean:
	rm -rf "$(BUILD)" "$(SANBUILD)" "$(FUZZBUILD)" build-bench
