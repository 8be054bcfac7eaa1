# Cross-compiles for 64-bit ARM Linux with Debian's cross compilers (crossbuild-essential-arm64)
# against the :arm64 libraries of a multiarch system, such as scripts/arm64-root.sh makes
# (docs/arm64.md). Programs the build or CTest runs go through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch: the arm64 libraries are in /usr/lib/aarch64-linux-gnu, beside the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkgconf's cross wrapper reads the arm64 .pc files only.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
find_program(KESTAVO_QEMU qemu-aarch64-static)
if(KESTAVO_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KESTAVO_QEMU}")
endif()
# Tools from the build machine; headers, libraries and packages for arm64 only.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
