# Packages, made by CPack: a .deb and an .rpm on Linux, each where its format's tool
# is, a static .tar.gz for any Linux, a .zip for Windows, a .tar.gz for macOS. The
# newest entry of packaging/changelog gives each its version, its maintainer and,
# unless the caller sets SOURCE_DATE_EPOCH, the time that each records, so that the
# same commit always gives the same packages, whoever builds them, wherever and
# whenever.
set(CPACK_PACKAGE_VENDOR "${MONTHS_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${MONTHS_CHANGELOG_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION "${MONTHS_DESCRIPTION}")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# cpack reads this when it starts, before it packs anything. The one source release is
# the dist workflow's, from git: CPack's own source package, of the work tree as it
# happens to be, is refused.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackProject.cmake CONTENT [[
if(CPACK_INSTALLED_DIRECTORIES)
    message(FATAL_ERROR "The source release is made by cmake --workflow --preset dist")
endif()
# What the machine could not make, said once, before the first package.
if(CPACK_MONTHS_LEFT_OUT)
    if(NOT CPACK_MONTHS_GENERATORS)
        list(JOIN CPACK_MONTHS_LEFT_OUT "; " left_out)
        message(FATAL_ERROR "No package can be made here: ${left_out}")
    endif()
    list(GET CPACK_MONTHS_GENERATORS 0 first)
    if(CPACK_GENERATOR STREQUAL first)
        foreach(why IN LISTS CPACK_MONTHS_LEFT_OUT)
            message(STATUS "Left out ${why}")
        endforeach()
    endif()
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} @MONTHS_CHANGELOG_EPOCH@)
endif()
]] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)

# Before packing: strip the program, give the .deb and .rpm Debian's documents, and give
# every staged file the release's time. After: the finishing touches of each format's
# own tools (see the scripts).
set(CPACK_MONTHS_STRIP "${CMAKE_STRIP}")
set(CPACK_MONTHS_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-stage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-finish.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
elseif(MONTHS_STATIC)
    # The download for any Linux: the install tree under one top folder, to unpack
    # into ~/.local or a folder of its own, named as `uname -m` names the oldest CPU it
    # runs on.
    set(CPACK_GENERATOR TGZ)
    set(machine ${CMAKE_SYSTEM_PROCESSOR})
    if(MONTHS_ARCH_cmake)
        set(machine ${MONTHS_ARCH_cmake})
    endif()
    set(CPACK_PACKAGE_FILE_NAME months-${PROJECT_VERSION}-linux-${machine})
elseif(APPLE)
    set(CPACK_GENERATOR TGZ)
else()
    # Each package where its format's own tool is: dpkg-deb finishes the .deb
    # (package-finish.cmake), and CPack needs rpmbuild for the .rpm. A Debian machine
    # needs no rpm, a Fedora one no dpkg; packing says what it left out.
    find_program(MONTHS_DPKG_DEB dpkg-deb)
    find_program(MONTHS_RPMBUILD rpmbuild)
    set(CPACK_MONTHS_GENERATORS "")
    set(CPACK_MONTHS_LEFT_OUT "")
    if(MONTHS_DPKG_DEB)
        list(APPEND CPACK_MONTHS_GENERATORS DEB)
    else()
        list(APPEND CPACK_MONTHS_LEFT_OUT "the .deb: no dpkg-deb here (Debian's dpkg)")
    endif()
    if(MONTHS_RPMBUILD)
        list(APPEND CPACK_MONTHS_GENERATORS RPM)
    else()
        list(APPEND CPACK_MONTHS_LEFT_OUT
             "the .rpm: no rpmbuild here (Fedora's rpm-build, Debian's rpm)")
    endif()
    set(CPACK_GENERATOR ${CPACK_MONTHS_GENERATORS})
    # With neither, cpack must still start, to say so (CPackProject.cmake).
    if(NOT CPACK_GENERATOR)
        set(CPACK_GENERATOR DEB)
    endif()
endif()

# Architecture names from the machine the build is for, not the one it runs on.
if(CPACK_GENERATOR MATCHES "DEB|RPM")
    if(NOT MONTHS_ARCH_debian)
        message(WARNING "cmake/architectures has no line for ${CMAKE_SYSTEM_PROCESSOR}: "
                        "the packages are named for the machine that packs them")
    endif()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MONTHS_ARCH_debian})
    set(CPACK_RPM_PACKAGE_ARCHITECTURE ${MONTHS_ARCH_rpm})
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Read from the program by package-stage.cmake.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_MONTHS_OBJDUMP "${CMAKE_OBJDUMP}")

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# CPack always writes a Group tag, which Fedora no longer uses. rpm gives a package
# without one this very value, so the package is as if the tag were not there.
set(CPACK_RPM_PACKAGE_GROUP Unspecified)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_RELOCATABLE OFF)
file(WRITE ${PROJECT_BINARY_DIR}/rpm-changelog "${MONTHS_RPM_CHANGELOG}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
# The licence is marked as one, so that rpm keeps it where documents are left out.
set(CPACK_RPM_USER_FILELIST "%license /usr/${CMAKE_INSTALL_DOCDIR}/copyright")
# The system's own packages own these directories.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# rpm records the build's host and time unless told otherwise.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")

include(CPack)
