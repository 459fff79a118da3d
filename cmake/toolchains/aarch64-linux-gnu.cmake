# 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu). Programs built here run on
# the build machine through qemu-user, with the cross toolchain's C and C++ libraries as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries come from the cross toolchain's root and from Debian's multiarch folders for arm64
# (/usr/lib/aarch64-linux-gnu, packages installed as name:arm64); headers from those and from the
# shared /usr/include. The build machine's library folders are never searched: a library of the
# wrong architecture must not be found by accident.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_IGNORE_PATH
  /lib /usr/lib /usr/local/lib /lib64 /usr/lib64
  /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only arm64 and architecture-free .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test discovery and ctest run the test programs through this, with the machine's own root: its
# loader and C library are the multiarch libc6:arm64, one build of glibc. The cross toolchain's root
# holds another build of the same version, and its loader with the multiarch C library (which the
# multiarch libraries bring in) disagree on the loader's private data: the first thread a program
# starts then never returns from pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
