# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SANBUILD ?= build-sanitize
PACKAGES = g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev tmux socat python3 python3-pyte expect

.PHONY: run test build build-sanitize deps bench clean

deps:
	@bash tools/ensure-packages.sh $(PACKAGES)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-sanitize: deps
	@cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DLANGDOOR_SANITIZE=ON >/dev/null
	@cmake --build $(SANBUILD) -j $(JOBS)

run: build
	@bash examples/run-local.sh $(BUILD)/langdoor

test: build build-sanitize
	@echo "== tests: normal build"
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@echo "== tests: AddressSanitizer + UndefinedBehaviorSanitizer build"
	@cd $(SANBUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLANGDOOR_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash bench/run-all.sh build-bench

clean:
	rm -rf $(BUILD) $(SANBUILD) build-bench
