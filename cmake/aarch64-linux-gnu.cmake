# Cross-builds for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# tests run under qemu-user-static (Debian's qemu-user-static) with the
# cross toolchain's libraries. Use: cmake -DCMAKE_TOOLCHAIN_FILE=this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MP3_CROSS_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${MP3_CROSS_SYSROOT})

# Libraries and their headers come from the target's system only; the
# header-only packages that serve every architecture the project takes from
# the build machine itself (cmake/cross_dependencies.cmake).
set(CMAKE_FIND_ROOT_PATH ${MP3_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
