# Warnings for every target of the project; CMAKE_COMPILE_WARNING_AS_ERROR makes them errors.
# They go by the compiler's command-line style: MSVC is true for clang-cl too, where
# -Wall would mean -Weverything.
add_library(months_warnings INTERFACE)
if(MSVC)
    target_compile_options(months_warnings INTERFACE /W4)
else()
    target_compile_options(months_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
endif()
# Microsoft's C runtime deprecates strerror (C4996) for not being thread-safe; months
# has one thread.
if(WIN32)
    target_compile_definitions(months_warnings INTERFACE _CRT_SECURE_NO_WARNINGS)
endif()
