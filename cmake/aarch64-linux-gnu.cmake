# Cross-compiles for arm64 Linux with Debian's g++-aarch64-linux-gnu. GoogleTest for
# arm64 comes from Debian's multiarch libgtest-dev:arm64. Tests run under qemu-user,
# with the C library of Debian's cross toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# A static build needs no C library beside it, as on any arm64 Linux: it runs under
# qemu-user without one.
find_program(QEMU_AARCH64 qemu-aarch64)
if(QEMU_AARCH64 AND MONTHS_STATIC)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
elseif(QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
