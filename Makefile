# Set-up, build, tests and the emulated box in one place.
BUILD ?= build
JOBS  ?= $(shell nproc)
# Tests at a time in `make test`. Its box tests wait for their boxes much of
# the time: CI runs twice as many as there are cores.
TEST_JOBS ?= $(JOBS)
# CI (.ci/run) sets STEP=scripts/step.sh: each build and test step then
# prints its wall and CPU time. By hand nothing is timed.
STEP ?=
step = $(if $(STEP),bash $(STEP) $(1))
# The compiler cache, where there is one (make deps installs it), in every
# build tree: a build of sources compiled before, in any clone, reuses them.
LAUNCHER = $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps build test demo bench clean test-asan test-tsan fuzz ppc ppc-configure ppc-shipped test-ppc install install-ppc dist \
	kernel-box test-kernel bench-kernel deps-all

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) >/dev/null
	@$(call step,build) cmake --build $(BUILD) -j $(JOBS)

test: build
	@$(call step,tests) ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The suite, box tests included, built by clang with sanitizers in a build
# tree of its own (without the benchmarks, which nothing runs there). Any
# report fails the test it happens in. Each leaves out the box tests where
# it cannot find anything (labels in tests/CMakeLists.txt, reasons in the
# README): AddressSanitizer those that check only what shell scripts leave,
# ThreadSanitizer also those whose programs have one thread.
SAN_CMAKE = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DBUILD_BENCHMARKS=OFF $(LAUNCHER)

test-asan: deps
	@cmake -S . -B $(BUILD)-asan $(SAN_CMAKE) -DSANITIZE=address,undefined >/dev/null
	@$(call step,asan-build) cmake --build $(BUILD)-asan -j $(JOBS)
	@$(call step,asan-tests) env ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
		UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(BUILD)-asan --output-on-failure \
		-j $(JOBS) -LE shell-logic

test-tsan: deps
	@cmake -S . -B $(BUILD)-tsan $(SAN_CMAKE) -DSANITIZE=thread >/dev/null
	@$(call step,tsan-build) cmake --build $(BUILD)-tsan -j $(JOBS)
	@$(call step,tsan-tests) env TSAN_OPTIONS=second_deadlock_stack=1 \
		ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS) -LE 'shell-logic|single-threaded'

# Each fuzz target for FUZZ_SECONDS, with AddressSanitizer and UBSan.
FUZZ_SECONDS ?= 60
# How many targets run at a time: each is one process.
FUZZ_JOBS ?= $(JOBS)
fuzz: deps
	@cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address,undefined -DFUZZ=ON $(LAUNCHER) >/dev/null
	@$(call step,fuzz-build) cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	@$(call step,fuzz-runs) bash tests/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Builds only what the demo box runs, not the tests.
demo: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target demo-box
	@sh box/demo.sh $(BUILD) out

# Every sample skin's TV and front display, drawn by skinpreview's code, on
# one contact sheet.
.PHONY: skins install-tools
skins: build
	@mkdir -p out && $(BUILD)/bin/skinsheet out/skins.png box/skins/*/*.skin

# The PC tools for skin authors (skinpreview) into PREFIX/bin; never onto the box.
PREFIX ?= /usr/local
install-tools: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --component tools --prefix $(PREFIX)

# Timings in the emulated box, then the image-file check on worst-case
# parts (CPU time and peak memory per case); never part of test.
bench: build
	@sh tests/bench/boxbench.sh . $(BUILD)
	@mkdir -p $(BUILD)/contentsbench && $(BUILD)/bin/contentsbench $(BUILD)/contentsbench
	@sh tests/bench/unpackbench.sh . $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(PPC_BUILD) out

# The box's CPU, 32-bit big-endian PowerPC: the libraries built once into a
# sysroot in the build tree, everything cross-built, the tests run through
# qemu-ppc-static.
PPC_BUILD ?= build-ppc
PPC_SYSROOT = $(abspath $(PPC_BUILD))/sysroot

ppc-configure: deps
	@$(call step,ppc-sysroot) nice -n 19 sh scripts/ppc-sysroot.sh $(PPC_SYSROOT) $(JOBS)
	@cmake -S . -B $(PPC_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/powerpc-linux-gnu.cmake -DPPC_SYSROOT=$(PPC_SYSROOT) >/dev/null

ppc: ppc-configure
	@$(call step,ppc-build) nice -n 19 cmake --build $(PPC_BUILD) -j $(JOBS)

# Only what ships (pickstart, kestrix.so and what they link), for dist:
# neither the tests nor the stand-ins.
ppc-shipped: ppc-configure
	@nice -n 19 cmake --build $(PPC_BUILD) -j $(JOBS) --target shipped

# Under the emulator a test that hangs is given up after two minutes.
test-ppc: ppc
	@$(call step,ppc-tests) ctest --test-dir $(PPC_BUILD) --output-on-failure --timeout 120 -j $(JOBS)

# What ships, at the box's own paths below DESTDIR (stripped).
install: build
	@test -n "$(DESTDIR)" || { echo "usage: make install DESTDIR=DIR" >&2; exit 2; }
	@DESTDIR=$(abspath $(DESTDIR)) cmake --install $(BUILD) --prefix / --strip

install-ppc: ppc
	@test -n "$(DESTDIR)" || { echo "usage: make install-ppc DESTDIR=DIR" >&2; exit 2; }
	@DESTDIR=$(abspath $(DESTDIR)) cmake --install $(PPC_BUILD) --prefix / --strip

# The PowerPC install as a release archive in $(PPC_BUILD), with the install
# script for a running box (dist/install.sh). Builds only what ships: the
# tests for the box's CPU are test-ppc's.
VERSION ?= $(shell git describe --tags --always --dirty 2>/dev/null || echo snapshot)
dist: ppc-shipped
	@sh dist/mkdist.sh . $(PPC_BUILD) $(PPC_BUILD)/multiboot-powerpc-$(VERSION).tar.gz
	@echo $(PPC_BUILD)/multiboot-powerpc-$(VERSION).tar.gz

# The box on a real 32-bit big-endian PowerPC kernel under full-system
# emulation (box/kernel): the kernel from Debian's source with our
# configuration, BusyBox, the installer's unpacking tools and our key and
# LCD modules, built once into $(KERNEL_DIR) and rebuilt when their recipe
# changes; the box's root from the PowerPC install. Screens and consoles
# land in out/kernel.
KERNEL_DIR ?= $(BUILD)/kernel
KERNEL_PACKAGES = qemu-system-ppc seabios linux-source-6.1 flex bison bc libssl-dev libelf-dev \
    cpio kmod xz-utils mtd-utils dosfstools mtools e2fsprogs netpbm
kernel-box: ppc
	@sh scripts/install-deps.sh $(KERNEL_PACKAGES)
	@$(call step,kernel-build) nice -n 19 sh box/kernel/kernel.sh $(KERNEL_DIR) $(JOBS)
	@$(call step,busybox-build) nice -n 19 sh box/kernel/busybox.sh $(KERNEL_DIR)/busybox $(JOBS)
	@$(call step,tools-build) nice -n 19 sh box/kernel/tools.sh $(KERNEL_DIR)/tools $(PPC_SYSROOT) $(JOBS)
	@rm -rf $(KERNEL_DIR)/install
	@$(MAKE) -s install-ppc DESTDIR=$(KERNEL_DIR)/install STEP= >/dev/null
	@$(call step,kernel-root) sh box/kernel/root.sh . $(KERNEL_DIR)/install $(PPC_BUILD) $(KERNEL_DIR) $(KERNEL_DIR)/box

# The PC build's box shows the same power-up for comparison.
test-kernel: kernel-box build
	@$(call step,kernel-tests) env PC_BUILD=$(BUILD) bash box/kernel/test.sh $(KERNEL_DIR) $(KERNEL_DIR)/box out/kernel

# Every package any of the targets above installs, in one go: CI's first
# step, before the stages that build beside each other.
PPC_PACKAGES = g++-powerpc-linux-gnu qemu-user-static dpkg-dev locales
deps-all:
	@sh scripts/install-deps.sh $(PPC_PACKAGES) $(KERNEL_PACKAGES)

# Guest time of the boot menu on the kernel box; never part of test-kernel.
bench-kernel: kernel-box
	@bash box/kernel/bench.sh $(KERNEL_DIR) $(KERNEL_DIR)/box out/kernel
