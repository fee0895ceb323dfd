# Cross build for 64-bit ARM Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu); the build's own libraries come from Debian's arm64
# packages installed beside the native ones (multiarch: libgtest-dev:arm64,
# libzstd-dev:arm64, liblz4-dev:arm64, libstdc++6:arm64). Tests run under
# qemu-user, which needs no binfmt registration when CTest starts it itself.
#
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QVO_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QVO_CROSS_TRIPLE}-g++)
# Libraries and package files under lib/aarch64-linux-gnu, never the native
# lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${QVO_CROSS_TRIPLE})

# The tests run on Debian's arm64 C library and libstdc++ (libc6:arm64,
# libstdc++6:arm64), not on the cross toolchain's copies under
# /usr/aarch64-linux-gnu: under qemu-user 7.2 the first thread a program
# linked to those starts never runs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
