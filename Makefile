# The two commands of the README, and the pieces they are made of.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD_TYPE ?= Release
PORT ?= 9111

.PHONY: all setup build build-linux build-windows test test-linux test-windows serve demo bench bench-windows clean

all: build

setup:
	@bash scripts/setup.sh

build: build-linux build-windows

build-linux: setup
	@cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build build/linux -j $(JOBS)

build-windows: setup
	@cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake >/dev/null
	@cmake --build build/windows -j $(JOBS)

test: build
	@$(MAKE) --no-print-directory test-linux test-windows

test-linux:
	@ctest --test-dir build/linux --output-on-failure --timeout 600

test-windows:
	@ctest --test-dir build/windows --output-on-failure --timeout 900

demo: setup
	@bash scripts/make-demo.sh build/demo

serve: build-linux demo
	@echo "Serving build/demo on http://127.0.0.1:$(PORT)/ (Ctrl-C stops it)"
	@build/linux/quorvela-media-server -console -dir build/demo -bind 127.0.0.1 -port $(PORT)

bench: build-linux
	@bash bench/run.sh

bench-windows: build
	@cmake --build build/windows --target pending_writes >/dev/null
	@bash bench/windows.sh

clean:
	rm -rf build
