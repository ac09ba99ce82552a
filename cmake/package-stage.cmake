# Run by cpack once the files are staged in CPACK_TEMPORARY_DIRECTORY, before it packs
# them.

# The program, stripped as Debian's dh_strip does it: no symbols, no debugging
# information and no compiler's notes in .comment.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/months" "${CPACK_TEMPORARY_DIRECTORY}/months.exe")
foreach(program IN LISTS programs)
    execute_process(COMMAND ${CPACK_MONTHS_STRIP} --remove-section=.comment --remove-section=.note
                            ${program}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# rpm only lowers later times to SOURCE_DATE_EPOCH; older ones are raised here, so that
# the age of the sources does not show.
if(CPACK_GENERATOR STREQUAL "RPM")
    execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY}
                            -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
