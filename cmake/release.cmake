# The facts of the release, each read from its one source:
# - packaging/changelog: the version (which must be the project's), date and maintainer;
# - packaging/copyright: the copyright line and its holder.
# packaging/months.spec, which rpmbuild -ta reads from the source release as it is,
# repeats the version, the summary and the changelog: configuring stops unless they
# agree.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/packaging/copyright)
months_read_changelog(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_VERSION})

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/months.spec)
file(READ ${PROJECT_SOURCE_DIR}/packaging/months.spec spec)
string(REGEX MATCH "\nVersion: *([^\n]*)" _ "${spec}")
set(spec_version "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nSummary: *([^\n]*)" _ "${spec}")
set(spec_summary "${CMAKE_MATCH_1}")
string(REGEX REPLACE ".*\n%changelog\n" "" spec_changelog "${spec}")
string(STRIP "${spec_changelog}" spec_changelog)
string(STRIP "${MONTHS_RPM_CHANGELOG}" changelog)
if(NOT spec_version STREQUAL PROJECT_VERSION OR NOT spec_summary STREQUAL PROJECT_DESCRIPTION
   OR NOT spec_changelog STREQUAL changelog)
    message(FATAL_ERROR "packaging/months.spec must have Version: ${PROJECT_VERSION}, "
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
