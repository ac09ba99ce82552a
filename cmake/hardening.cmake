# months_hardening: the hardening that distributions build their own programs with
# (Debian's hardening=+all, Fedora's and Ubuntu's defaults): position-independent code,
# a stack protector, stack-clash protection, FORTIFY, read-only relocations bound at
# start-up, and on x86-64 control-flow marks. It costs months a few thousand
# instructions at start-up, so only the packages ask for it. A packager's own CXXFLAGS
# and LDFLAGS still come first; a _FORTIFY_SOURCE in them is kept.
option(MONTHS_HARDENING "Build with the hardening of distributions' own programs" OFF)
add_library(months_hardening INTERFACE)
if(NOT MONTHS_HARDENING)
    return()
endif()
if(WIN32 OR APPLE)
    message(FATAL_ERROR "MONTHS_HARDENING is for GCC or Clang building ELF programs")
endif()

include(CheckPIESupported)
check_pie_supported()
set_target_properties(months_hardening PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
target_compile_options(months_hardening INTERFACE
    -fstack-protector-strong -fstack-clash-protection
    $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86_64>:-fcf-protection>)
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    # Some compilers define it already, to another level.
    target_compile_options(months_hardening INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
target_link_options(months_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
