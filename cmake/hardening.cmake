# months_hardening: the hardening that distributions build their own programs with
# (Debian's hardening=+all, Fedora's and Ubuntu's defaults): position-independent code,
# a stack protector, stack-clash protection, FORTIFY at level 3 where the compiler and
# C library support it (as Fedora and Ubuntu now build) and 2 elsewhere, read-only
# relocations bound at start-up, and the options of the architecture's line of
# cmake/architectures (x86-64: control-flow marks; arm64: branch protection, pointer
# authentication and branch targets), as Debian 13 builds its own programs. It costs
# months a few thousand instructions at start-up, so only the packages ask for it. A
# packager's own CXXFLAGS and LDFLAGS still come first; a _FORTIFY_SOURCE in them is
# kept.
#
# MONTHS_STATIC builds the programs static-pie where the C library can, else static,
# hardened the same way, for the Linux downloads that run on any Linux, with no C
# library of the system's.
option(MONTHS_HARDENING "Build with the hardening of distributions' own programs" OFF)
option(MONTHS_STATIC "Link static-pie, hardened, for any Linux" OFF)
add_library(months_hardening INTERFACE)
if(MONTHS_STATIC)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        message(FATAL_ERROR "MONTHS_STATIC is for Linux")
    endif()
    set(MONTHS_HARDENING ON)
endif()
if(NOT MONTHS_HARDENING)
    return()
endif()
if(WIN32 OR APPLE)
    message(FATAL_ERROR "MONTHS_HARDENING is for GCC or Clang building ELF programs")
endif()

if(MONTHS_STATIC)
    # static-pie needs the C library's start files for it, which Debian's glibc lacks on
    # some architectures (armhf, armel, ppc64el; s390x on Debian 12): there the program
    # is static at a fixed address.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("int main() { return 0; }" MONTHS_STATIC_PIE)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(MONTHS_STATIC_PIE)
        # By hand: CMake's own PIE link flags (-pie) would undo -static-pie.
        target_compile_options(months_hardening INTERFACE -fPIE)
        target_link_options(months_hardening INTERFACE -static-pie)
    else()
        target_link_options(months_hardening INTERFACE -static)
    endif()
else()
    include(CheckPIESupported)
    check_pie_supported()
    set_target_properties(months_hardening PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
endif()
string(REPLACE "," ";" flags "${MONTHS_ARCH_flags}")
target_compile_options(months_hardening INTERFACE
    -fstack-protector-strong -fstack-clash-protection ${flags})
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    # Level 3 needs the compiler's __builtin_dynamic_object_size and glibc 2.34; the C
    # library says which level it took. Some compilers define a level already.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
    check_cxx_source_compiles([[
#include <cstdio>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
#error "no FORTIFY level 3"
#endif
int main() { return 0; }]] MONTHS_FORTIFY_3)
    unset(CMAKE_REQUIRED_FLAGS)
    if(MONTHS_FORTIFY_3)
        target_compile_options(months_hardening INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
    else()
        target_compile_options(months_hardening INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    endif()
endif()
target_link_options(months_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
