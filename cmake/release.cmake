# The facts of the release, each read from its one source:
# - packaging/changelog: the version (which must be the project's), date and maintainer;
# - packaging/copyright: the copyright line and its holder.
# The RPM recipe, which rpmbuild -ta reads from the source release as it is (and finds
# by its file name's ending), repeats the version, the summary and the changelog:
# configuring stops unless they agree.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
set(rpm_recipe ${PROJECT_SOURCE_DIR}/packaging/months.spec)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/packaging/copyright
             ${rpm_recipe})
months_read_changelog(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_VERSION})

file(READ ${rpm_recipe} recipe)
string(REGEX MATCH "\nVersion: *([^\n]*)" _ "${recipe}")
set(recipe_version "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nSummary: *([^\n]*)" _ "${recipe}")
set(recipe_summary "${CMAKE_MATCH_1}")
string(REGEX REPLACE ".*\n%changelog\n" "" recipe_changelog "${recipe}")
string(STRIP "${recipe_changelog}" recipe_changelog)
string(STRIP "${MONTHS_RPM_CHANGELOG}" changelog)
if(NOT recipe_version STREQUAL PROJECT_VERSION OR NOT recipe_summary STREQUAL PROJECT_DESCRIPTION
   OR NOT recipe_changelog STREQUAL changelog)
    message(FATAL_ERROR "${rpm_recipe} must have Version: ${PROJECT_VERSION}, "
                        "Summary: ${PROJECT_DESCRIPTION}, and after its %changelog line "
                        "packaging/changelog in rpm's form:\n${changelog}")
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/copyright MONTHS_COPYRIGHT
     REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: " "" MONTHS_COPYRIGHT "${MONTHS_COPYRIGHT}")
string(REGEX REPLACE "^[0-9, -]+ " "" MONTHS_COPYRIGHT_HOLDER "${MONTHS_COPYRIGHT}")

# The source release, from the committed tree: cmake --workflow --preset dist.
add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${PROJECT_BINARY_DIR}
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/dist.cmake
    VERBATIM)
