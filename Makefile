# Top-level entry points; CMake + Ninja do the work.
#   make        build the emulator, the x64 and AArch64 images, the tests
#   make run    install what the build needs (as root), boot the shell on the demo volume
#   make test   install what is missing (as root), build, run every suite
BUILD ?= build
JOBS ?= $(shell nproc)
HOST_CXX ?= clang++
HOST_CC ?= clang
CMAKE_HOST = cmake -G Ninja -DCMAKE_CXX_COMPILER=$(HOST_CXX) -DCMAKE_C_COMPILER=$(HOST_CC)

.PHONY: all host images x64 aarch64 asan run test deps clean

all: host images

host: $(BUILD)/host/build.ninja
	ninja -C $(BUILD)/host -j$(JOBS)

$(BUILD)/host/build.ninja:
	$(CMAKE_HOST) -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=RelWithDebInfo

asan: $(BUILD)/asan/build.ninja
	ninja -C $(BUILD)/asan -j$(JOBS)

$(BUILD)/asan/build.ninja:
	$(CMAKE_HOST) -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON

images: x64 aarch64

x64 aarch64: %: $(BUILD)/%-tree/build.ninja
	ninja -C $(BUILD)/$*-tree -j$(JOBS)

$(BUILD)/%-tree/build.ninja:
	cmake -G Ninja -S . -B $(BUILD)/$*-tree -DCMAKE_TOOLCHAIN_FILE=cmake/uefi-toolchain.cmake \
	  -DUEFI_ARCH=$* -DIMAGE_OUTPUT_DIR=$(abspath $(BUILD))/$*

# The demo volume is copied into the build tree once, so what the shell
# writes stays there and the tree stays clean. What the build needs is
# installed first (as root), so this works on a fresh machine too.
run: deps
	$(MAKE) all
	@[ -d $(BUILD)/demo-volume ] || cp -r emulator/demo-volume $(BUILD)/demo-volume
	$(BUILD)/bin/uefi-emu --volume $(BUILD)/demo-volume

deps:
	bash tests/install-deps.sh

test: deps all asan
	bash tests/run-all.sh

clean:
	rm -rf $(BUILD)
