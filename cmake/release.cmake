# The facts of the release, each read from its one source:
# - packaging/changelog: the version, date and maintainer (read before project());
# - packaging/copyright: the copyright line and its holder;
# - the long description, here, for the packages and the RPM recipe.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/packaging/copyright)

set(MONTHS_DESCRIPTION "months writes the names of the twelve months, January to December,
one per line, to standard output.")

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/copyright MONTHS_COPYRIGHT
     REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: " "" MONTHS_COPYRIGHT "${MONTHS_COPYRIGHT}")
string(REGEX REPLACE "^[0-9, -]+ " "" MONTHS_COPYRIGHT_HOLDER "${MONTHS_COPYRIGHT}")

# The source release, from the committed tree: cmake --workflow --preset dist. It writes
# the RPM recipe from packaging/months.spec.in with these facts, and checks it where
# rpmspec and rpmlint are installed, unless told not to: a rebuild of the same tree,
# such as a check of its reproducibility, need not lint the same recipe again.
option(MONTHS_DIST_CHECK_RECIPE "dist checks the RPM recipe with rpmspec and rpmlint where installed" ON)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/dist-facts.cmake CONTENT [[
set(SUMMARY [==[@PROJECT_DESCRIPTION@]==])
set(DESCRIPTION [==[@MONTHS_DESCRIPTION@]==])
]] @ONLY)
add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${PROJECT_BINARY_DIR}
            -DVERSION=${PROJECT_VERSION} -DFACTS=${PROJECT_BINARY_DIR}/dist-facts.cmake
            -DCHECK_RECIPE=${MONTHS_DIST_CHECK_RECIPE}
            -P ${CMAKE_CURRENT_LIST_DIR}/dist.cmake
    VERBATIM)
