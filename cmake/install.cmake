# What `cmake --install` puts where, as any system takes it: on Windows, months.exe with
# the licence, the README and path.ps1 beside it, which puts that folder on the user's
# Path and takes it off again with no checkout or build left (the .zip, unpacked
# anywhere and put on no Path, leaves it out: package-stage.cmake); elsewhere the
# program, its manual page (uncompressed: a packager's tools compress it) and the
# licence and the README in the documentation directory. Our own .deb and .rpm reshape
# the documentation as Debian asks when they pack it (package-stage.cmake).
include(GNUInstallDirs)

# Directories made by the install are 0755 whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
    install(TARGETS months RUNTIME DESTINATION .)
    install(FILES LICENSE README.md packaging/windows/path.ps1 DESTINATION .)
    return()
endif()

# A removal that needs neither the sources nor the build: the install leaves, among
# what it puts there, PREFIX/share/months/uninstall.sh, which takes it all away again,
# with each folder that an install made, where nothing else has come into it since.
# Each folder that months' files go into, and each above it up to the prefix, is looked
# at before the first file is copied: those not there yet are the install's own, and
# months' own two always are. An install into a DESTDIR is staged for a package, whose
# manager removes it, and gets no script; nor does a .deb or an .rpm
# (package-stage.cmake); nor an install whose folders are not all under its prefix.
set(months_uninstall ${CMAKE_INSTALL_DATADIR}/months/uninstall.sh)
install(CODE "set(months_uninstall [[${months_uninstall}]])
set(months_own [[${CMAKE_INSTALL_DOCDIR};${CMAKE_INSTALL_DATADIR}/months]])
set(months_folders [[${CMAKE_INSTALL_BINDIR};${CMAKE_INSTALL_MANDIR}/man1]] \${months_own})")
install(CODE [[
set(months_made "")
set(months_record ON)
foreach(folder IN LISTS months_folders)
    if(IS_ABSOLUTE "${folder}")
        set(months_record OFF)
        message(STATUS "No uninstall.sh: ${folder} is not under the prefix")
    endif()
endforeach()
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    set(months_record OFF)
endif()
if(months_record)
    # (The prefix as the files' paths have it, whatever folder it was given from.)
    cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE months_prefix)
    set(months_made ${months_own})
    foreach(folder IN LISTS months_folders)
        while(NOT folder STREQUAL "")
            if(NOT IS_DIRECTORY "${months_prefix}/${folder}")
                list(APPEND months_made "${folder}")
            endif()
            cmake_path(GET folder PARENT_PATH folder)
        endwhile()
    endforeach()
    if(NOT IS_DIRECTORY "${months_prefix}")
        list(APPEND months_made ".")
    endif()
    # An install over an earlier one keeps that one's record of the folders it made.
    if(EXISTS "${months_prefix}/${months_uninstall}")
        file(STRINGS "${months_prefix}/${months_uninstall}" earlier REGEX "^gone ")
        foreach(line IN LISTS earlier)
            string(REGEX REPLACE "^gone \"\\$prefix/?(.*)\"$" "\\1" folder "${line}")
            if(folder STREQUAL "")
                set(folder .)
            endif()
            list(APPEND months_made "${folder}")
        endforeach()
    endif()
endif()
]])

install(TARGETS months RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(months.1.in months.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/months.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The script, written last: every file that this install put under the prefix, then the
# folders made, each below the one above it, so that a folder is empty when its turn
# comes. Its paths are from its own place, so that the tree may be moved whole (the
# static archive is unpacked wherever its user likes).
install(CODE [[
if(months_record)
    set(script "${months_prefix}/${months_uninstall}")
    cmake_path(GET months_uninstall PARENT_PATH up)
    string(REGEX REPLACE "[^/]+" ".." up "${up}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${script}")
    list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
    set(lines "")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        cmake_path(ABSOLUTE_PATH file NORMALIZE)
        cmake_path(IS_PREFIX months_prefix "${file}" NORMALIZE under)
        if(under)
            cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${months_prefix}")
            string(APPEND lines "rm -f -- \"$prefix/${file}\"\n")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES months_made)
    list(SORT months_made ORDER DESCENDING)
    foreach(folder IN LISTS months_made)
        if(folder STREQUAL ".")
            string(APPEND lines "gone \"$prefix\"\n")
        else()
            string(APPEND lines "gone \"$prefix/${folder}\"\n")
        endif()
    endforeach()
    message(STATUS "Installing: ${script}")
    file(WRITE "${script}" "#!/bin/sh
# Removes months from where it was installed: its files, then each folder that was
# made for them, where nothing else has come into it since. Run it as the user who
# installed months.
set -eu
prefix=$(CDPATH= cd -- \"$(dirname -- \"$0\")/${up}\" && pwd)
# (Its prefix is where it lies: run from a copy, or sourced, it would be another.)
if ! [ \"$0\" -ef \"$prefix/${months_uninstall}\" ]; then
  echo \"uninstall.sh: run it where the install put it, as sh PREFIX/${months_uninstall}\" >&2
  exit 2
fi
gone() {
  if [ -d \"$1\" ] && [ -z \"$(ls -A -- \"$1\")\" ]; then rmdir -- \"$1\"; fi
}
${lines}")
    file(CHMOD "${script}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
]])
