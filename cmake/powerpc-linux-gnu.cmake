# Cross build for the box's CPU, 32-bit big-endian PowerPC, with Debian's
# cross compiler. The libraries we link come from a sysroot that
# scripts/ppc-sysroot.sh builds once (zlib, libpng, FreeType, libsigc++,
# GoogleTest) and that also holds the C and C++ runtime, so that the
# emulator finds everything a program loads under one prefix.
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake \
#         -DPPC_SYSROOT=build-ppc/sysroot
# Programs built here run on this PC through qemu-ppc-static: ctest and the
# test discovery use it as the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PPC_SYSROOT)
if(NOT PPC_SYSROOT)
    set(PPC_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
endif()
get_filename_component(PPC_SYSROOT "${PPC_SYSROOT}" ABSOLUTE)
set(PPC_SYSROOT "${PPC_SYSROOT}" CACHE PATH "Libraries built for the box's CPU")

# The compiler brings its own C library; our dependencies live in the sysroot.
set(CMAKE_FIND_ROOT_PATH ${PPC_SYSROOT} /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the sysroot only, never with the PC's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${PPC_SYSROOT}/usr/lib/pkgconfig:${PPC_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PPC_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

find_program(PPC_QEMU qemu-ppc-static)
if(PPC_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PPC_QEMU} -L ${PPC_SYSROOT})
endif()
