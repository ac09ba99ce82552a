# What the release files share, for the scripts that make them (dist.cmake, and
# package-finish.cmake under cpack).

# Packs TOP, a folder inside DIR, into ARCHIVE through the compressor COMMAND... (which
# writes to its standard output), as the same bytes whoever packs it: members sorted by
# name, owned by root, modes 0644 or 0755, every time EPOCH. Sets ERROR in the caller's
# scope to what failed, or to nothing.
function(months_pack_tree dir top archive epoch error)
    find_program(TAR tar REQUIRED)
    execute_process(COMMAND ${TAR} --sort=name --format=gnu --owner=0 --group=0
                            --numeric-owner --mtime=@${epoch} --mode=a+rX,u+w,go-w
                            -c -C ${dir} ${top}
                    COMMAND ${ARGN}
                    OUTPUT_FILE ${archive} RESULTS_VARIABLE statuses ERROR_VARIABLE err)
    if(statuses MATCHES "^0;0$")
        set(${error} "" PARENT_SCOPE)
    else()
        set(${error} "packing ${archive}: ${statuses}\n${err}" PARENT_SCOPE)
    endif()
endfunction()

# Writes FILE's SHA-256 to DESTINATION in sha256sum's format, naming FILE without its
# folder, so that `sha256sum -c` checks it beside the file.
function(months_write_sha256 file destination)
    cmake_path(GET file FILENAME name)
    file(SHA256 ${file} sum)
    file(WRITE ${destination} "${sum}  ${name}\n")
endfunction()
