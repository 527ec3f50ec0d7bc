# Cross build for the handheld itself: 64-bit Arm Linux with glibc.
#
# Uses Debian's cross compiler (g++-aarch64-linux-gnu) and Debian's multiarch
# arm64 packages (dpkg --add-architecture arm64; libsqlite3-dev:arm64 and,
# for the tests, libgtest-dev:arm64, libgmock-dev:arm64, libstdc++6:arm64).
# The arm64 libraries live beside the host's in /usr/lib/aarch64-linux-gnu,
# so no separate sysroot is needed: the cross compiler searches the multiarch
# folders itself, and CMake's find_* look under lib/aarch64-linux-gnu.
#
# Programs built here run on the build machine through user-mode emulation
# (qemu-aarch64 from Debian's qemu-user or qemu-user-static), which CTest and
# gtest_discover_tests use through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(AARCH64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${AARCH64_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${AARCH64_TRIPLET})

# The cross binutils: the link checks read the libraries with these.
find_program(CMAKE_NM NAMES ${AARCH64_TRIPLET}-nm)
find_program(CMAKE_READELF NAMES ${AARCH64_TRIPLET}-readelf)
find_program(CMAKE_OBJDUMP NAMES ${AARCH64_TRIPLET}-objdump)
find_program(CMAKE_STRIP NAMES ${AARCH64_TRIPLET}-strip)

# Build tools run on the build machine; libraries, headers and packages are
# those of the target architecture (found through the multiarch folders).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The emulator's root for the target's dynamic loader and libraries. "/" uses
# the multiarch arm64 packages installed beside the host's (loader
# /lib/ld-linux-aarch64.so.1, libraries under /usr/lib/aarch64-linux-gnu), so
# loader, libc, libstdc++ and libsqlite3 all come from the same release.
set(AARCH64_RUNTIME_ROOT "/" CACHE PATH "Root folder of the arm64 loader and libraries for the emulator")
find_program(AARCH64_EMULATOR NAMES qemu-aarch64 qemu-aarch64-static
             DOC "User-mode emulator that runs aarch64 programs on the build machine")
if(AARCH64_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${AARCH64_EMULATOR};-L;${AARCH64_RUNTIME_ROOT}")
elseif(BUILD_TESTING)
  message(FATAL_ERROR "The tests of the aarch64 build run under qemu-aarch64, which was not found "
                      "(Debian package qemu-user).")
endif()
