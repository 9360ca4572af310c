# The two commands of the README, and the pieces they are made of. Each test target builds what it
# runs first, so any of them works on a fresh clone; docs/developers.md says which runs what.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD_TYPE ?= Release
PORT ?= 9111
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++-16
UNITY ?= ON

.PHONY: all setup setup-serve setup-unit unit build build-linux build-serve build-windows build-fuzz test test-linux test-windows test-release test-fuzz fuzz release serve demo bench bench-windows doc-images clean

all: build

setup:
	@bash scripts/setup.sh

setup-serve:
	@bash scripts/setup.sh serve

setup-unit:
	@bash scripts/setup.sh unit

build: build-linux build-windows

configure-linux = cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQMS_UNITY_BUILD=$(UNITY) -DQMS_TESTS=ON >/dev/null

build-linux: setup
	@$(configure-linux)
	@cmake --build build/linux -j $(JOBS)

build-windows: setup
	@cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQMS_UNITY_BUILD=$(UNITY) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake >/dev/null
	@cmake --build build/windows -j $(JOBS)

# The fuzz targets as the product is built (assertions off: the libraries' own debug checks are not
# what ships), with the address and undefined-behaviour sanitizers on.
build-fuzz: setup
	@cmake -S . -B build/fuzz -G Ninja -DQMS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

test: build build-fuzz
	@$(MAKE) --no-print-directory test-linux test-windows test-release test-fuzz

# The native unit tests alone, in one process: the quick loop while editing. Only the packages they
# need are installed, and only the test executable (with the server it depends on) is built.
unit: setup-unit
	@$(configure-linux)
	@cmake --build build/linux -j $(JOBS) --target qms_tests
	@build/linux/qms_tests --gtest_brief=1

test-linux: build-linux
	@ctest --test-dir build/linux --output-on-failure --timeout 600

test-windows: build-windows
	@ctest --test-dir build/windows --output-on-failure --timeout 900

# A release made and checked as a clinic would receive it (a throw-away certificate signs it).
test-release: build
	@bash tests/release_test.sh cmake/wine-run.sh

# dist/: the executables stripped, their unstripped copies, SHA256SUMS and RELEASE.txt; signed
# when SIGN_CERT (a PKCS#12 file) and SIGN_PASS are set.
release: build
	@bash scripts/release.sh dist

# Each fuzz target over its corpus and a few seconds of new inputs.
test-fuzz: build-fuzz
	@ctest --test-dir build/fuzz --output-on-failure --timeout 300

# Each fuzz target for FUZZ_SECONDS (a minute by default); what they find lands in build/fuzz/found.
fuzz: build-fuzz
	@for t in build/fuzz/*_fuzz; do \
	  name=$$(basename $$t); echo "== $$name"; \
	  bash fuzz/run.sh $$t fuzz/corpus/$$name $(FUZZ_SECONDS) build/fuzz/found/$$name || exit 1; \
	done

demo: setup-serve
	@bash scripts/make-demo.sh build/demo

# The server alone, in a build of its own with no tests configured: serving needs none of the
# test packages.
build-serve: setup-serve
	@cmake -S . -B build/serve -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQMS_TESTS=OFF >/dev/null
	@cmake --build build/serve -j $(JOBS) --target quorvela-media-server

serve: build-serve demo
	@echo "Serving build/demo on http://127.0.0.1:$(PORT)/ (Ctrl-C stops it)"
	@build/serve/quorvela-media-server -console -dir build/demo -bind 127.0.0.1 -port $(PORT)

# The floor the 4 KiB request is measured against, bench/bare_loop.c, is built here: it is no part
# of the product.
bench: build-linux
	@$(CC) -O2 -pthread -o build/linux/bare_loop bench/bare_loop.c
	@bash bench/run.sh

bench-windows: build
	@cmake --build build/windows --target pending_writes >/dev/null
	@bash bench/windows.sh

# The guides' pictures, taken from the Windows build under Wine by the tests that check what they
# show (as root: the setup page is photographed in a network namespace of its own).
doc-images: build-windows
	@bash scripts/doc-images.sh

clean:
	rm -rf build dist
