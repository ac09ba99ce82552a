# Packages, made by CPack: a .deb and an .rpm on Linux, a .zip for Windows. The newest
# entry of packaging/changelog is the version that each carries, and, unless the caller
# sets SOURCE_DATE_EPOCH, the time that each records, so that the same commit always
# gives the same packages.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
months_read_changelog(${PROJECT_SOURCE_DIR}/packaging/changelog)
if(NOT MONTHS_CHANGELOG_VERSION VERSION_EQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's newest release is ${MONTHS_CHANGELOG_VERSION}, "
                        "but the project's version is ${PROJECT_VERSION}")
endif()

set(CPACK_PACKAGE_VENDOR "The months authors")
set(CPACK_PACKAGE_CONTACT "Seed ca156ea8 maintainers <maintainers@users.noreply.c-seed-ca156ea8.example>")
set(CPACK_PACKAGE_DESCRIPTION "months writes the names of the twelve months, January to December,
one per line, to standard output.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# cpack reads this when it starts, before it packs anything.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackTime.cmake CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} @MONTHS_CHANGELOG_EPOCH@)
endif()
]] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackTime.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB RPM)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_RELOCATABLE OFF)
file(WRITE ${PROJECT_BINARY_DIR}/rpm-changelog "${MONTHS_RPM_CHANGELOG}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
# The system's own packages own these directories.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# rpm records the build's host and time, and the files' times, unless told otherwise.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")

include(CPack)
