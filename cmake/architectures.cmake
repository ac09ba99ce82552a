# Reads cmake/architectures, the table of the Linux architectures that months is
# packaged for, by its columns' names.

# Sets PREFIX_<column>, in the caller's scope, for each column of the line of the table
# whose field COLUMN is VALUE, "-" as empty; sets none where no line is.
function(months_architecture column value prefix)
    file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/architectures lines REGEX "^[^#]")
    list(POP_FRONT lines heading)
    string(REGEX MATCHALL "[^ \t]+" names "${heading}")
    list(FIND names ${column} at)
    if(at EQUAL -1)
        message(FATAL_ERROR "cmake/architectures has no column ${column}")
    endif()
    foreach(line IN LISTS lines)
        string(REGEX MATCHALL "[^ \t]+" fields "${line}")
        list(GET fields ${at} field)
        if(field STREQUAL value)
            foreach(name field IN ZIP_LISTS names fields)
                if(field STREQUAL "-")
                    set(field "")
                endif()
                set(${prefix}_${name} "${field}" PARENT_SCOPE)
            endforeach()
            return()
        endif()
    endforeach()
endfunction()

# The line of the architecture that this project is built for, as months_architecture
# sets it: found by the compiler's multiarch triplet where it has one, as on Debian,
# where an armhf system may run on a kernel that calls itself aarch64; else by
# CMAKE_SYSTEM_PROCESSOR. A macro, so that months_architecture sets the caller's
# variables.
macro(months_target_architecture prefix)
    if(CMAKE_LIBRARY_ARCHITECTURE)
        months_architecture(triplet "${CMAKE_LIBRARY_ARCHITECTURE}" ${prefix})
    endif()
    if(NOT DEFINED ${prefix}_debian)
        months_architecture(cmake "${CMAKE_SYSTEM_PROCESSOR}" ${prefix})
    endif()
endmacro()
