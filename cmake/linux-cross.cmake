# Cross-compiles for the Linux architecture of cmake/architectures whose Debian name is
# MONTHS_ARCHITECTURE (the presets set it), with Debian's cross compiler
# g++-<triplet>, which brings the architecture's C library. Tests run under qemu-user on
# the architecture's baseline CPU: a static build alone, as on any Linux of the
# architecture; any other with the cross compiler's C library.
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
# The checks that configuring compiles read this file again, and need the name too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MONTHS_ARCHITECTURE)
months_architecture(debian "${MONTHS_ARCHITECTURE}" arch)
if(NOT arch_triplet)
    message(FATAL_ERROR "MONTHS_ARCHITECTURE is \"${MONTHS_ARCHITECTURE}\", which is no "
                        "Debian name in cmake/architectures, such as armhf")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${arch_cmake})
set(CMAKE_LIBRARY_ARCHITECTURE ${arch_triplet})
find_program(MONTHS_CROSS_CXX ${arch_triplet}-g++)
if(NOT MONTHS_CROSS_CXX)
    message(FATAL_ERROR "No ${arch_triplet}-g++ here, the cross compiler for "
                        "${MONTHS_ARCHITECTURE}: install g++-${arch_triplet} (Debian)")
endif()
set(CMAKE_CXX_COMPILER ${MONTHS_CROSS_CXX})

find_program(MONTHS_QEMU_${arch_qemu} qemu-${arch_qemu})
if(MONTHS_QEMU_${arch_qemu})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MONTHS_QEMU_${arch_qemu}} -cpu ${arch_cpu})
    if(NOT MONTHS_STATIC)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${arch_triplet})
    endif()
endif()
