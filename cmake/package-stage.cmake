# Run by cpack once the files are staged in CPACK_TEMPORARY_DIRECTORY, before it packs
# them: what Debian's dh and Fedora's rpmbuild do to an install before they pack it.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")

# The build folder holds the packages of its last packing alone: those that an earlier
# version left there go, with their checksums, so that a user who updates and packs
# again finds the new ones by the README's patterns (months_*.deb), and only them.
set(extension_DEB .deb)
set(extension_RPM .rpm)
set(extension_TGZ .tar.gz)
set(extension_ZIP .zip)
file(GLOB earlier "${CPACK_PACKAGE_DIRECTORY}/months[-_]*${extension_${CPACK_GENERATOR}}"
     "${CPACK_PACKAGE_DIRECTORY}/months[-_]*${extension_${CPACK_GENERATOR}}.sha256")
if(earlier)
    file(REMOVE ${earlier})
endif()

# The program, stripped as dh_strip does it: no symbols, no debugging information and
# no compiler's notes in .comment. Where no strip is known (MSVC, whose symbols are in
# the .pdb and not the .exe), there is nothing to strip.
if(CPACK_MONTHS_STRIP)
    file(GLOB_RECURSE programs "${stage}/months" "${stage}/months.exe")
    foreach(program IN LISTS programs)
        execute_process(COMMAND ${CPACK_MONTHS_STRIP} --remove-section=.comment
                                --remove-section=.note ${program}
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()

# The .deb and the .rpm are removed by their package managers: the removal script that
# the install leaves is not theirs.
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    file(GLOB_RECURSE removal "${stage}/uninstall.sh")
    if(removal)
        cmake_path(GET removal PARENT_PATH folder)
        file(REMOVE_RECURSE ${folder})
    endif()
endif()
# The staged file NAME, which the install must have put there.
function(months_staged name out)
    file(GLOB_RECURSE found "${stage}/${name}")
    if(NOT found)
        message(FATAL_ERROR "package-stage: no ${name} staged in ${stage}")
    endif()
    set(${out} ${found} PARENT_SCOPE)
endfunction()
# An archive is unpacked into a folder that may have been made for it: its removal
# takes that folder too, where it leaves it empty.
if(CPACK_GENERATOR STREQUAL "TGZ")
    months_staged(uninstall.sh removal)
    file(APPEND ${removal} "gone \"$prefix\"\n")
endif()
# The .zip is unpacked anywhere, and its folder put on no Path: it leaves out path.ps1,
# which is for the folder that `cmake --install` fills.
if(CPACK_GENERATOR STREQUAL "ZIP")
    months_staged(path.ps1 scripts)
    file(REMOVE ${scripts})
endif()

# The .deb and the .rpm: the manual page compressed, and in the documentation
# directory Debian's copyright file and changelog in place of the licence and the
# README. Both compressed with gzip -9n, as Debian asks, so that they record no name or
# time.
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    find_program(GZIP gzip REQUIRED)
    file(GLOB_RECURSE pages "${stage}/months.1")
    file(GLOB_RECURSE licences "${stage}/LICENSE")
    if(NOT pages OR NOT licences)
        message(FATAL_ERROR "package-stage: no manual page or no licence staged in ${stage}")
    endif()
    cmake_path(GET licences PARENT_PATH doc)
    file(REMOVE ${licences} ${doc}/README.md)
    file(COPY_FILE ${CPACK_MONTHS_SOURCE_DIR}/packaging/copyright ${doc}/copyright)
    file(COPY_FILE ${CPACK_MONTHS_SOURCE_DIR}/packaging/changelog ${doc}/changelog)
    foreach(file ${pages} ${doc}/changelog)
        execute_process(COMMAND ${GZIP} -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()

# The .deb depends on each library that the program needs, from the newest of its
# versions (GLIBC_2.34, GCC_3.5) whose symbols the program uses, which these libraries
# keep for good: what dpkg-shlibdeps finds in their symbols files, read from the
# program, so that a cross build needs no C library of its architecture installed. On
# 32-bit Arm, unwinding is in libgcc_s. Any other library would need a line here.
if(CPACK_GENERATOR STREQUAL "DEB")
    file(GLOB_RECURSE program "${stage}/months")
    execute_process(COMMAND ${CPACK_MONTHS_OBJDUMP} -p -T ${program}
                    OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "NEEDED +[^\n]+" libraries "${dump}")
    set(depends "")
    foreach(library IN LISTS libraries)
        string(REGEX REPLACE "^NEEDED +" "" library "${library}")
        if(library STREQUAL "libc.so.6")
            set(package libc6)
            set(node GLIBC)
        elseif(library STREQUAL "libgcc_s.so.1")
            set(package libgcc-s1)
            set(node GCC)
        elseif(library MATCHES "^ld.*\\.so\\.[0-9]$") # the C library's dynamic loader
            continue()
        else()
            message(FATAL_ERROR "package-stage: months needs ${library}, which has no "
                                "Debian package here: give the .deb its dependency")
        endif()
        string(REGEX MATCHALL "\\(${node}_[0-9.]+\\)" versions "${dump}")
        set(newest 0)
        foreach(version IN LISTS versions)
            string(REGEX REPLACE "^\\(${node}_|\\)$" "" version "${version}")
            if(version VERSION_GREATER newest)
                set(newest ${version})
            endif()
        endforeach()
        list(APPEND depends "${package} (>= ${newest})")
    endforeach()
    list(SORT depends)
    list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()

# Every staged file gets the modes that packages give it, whatever the umask of the
# clone and of the build: 0755 for directories and the program, 0644 for the rest.
file(GLOB_RECURSE staged_files "${stage}/*")
file(GLOB_RECURSE staged_programs "${stage}/months" "${stage}/months.exe")
file(GLOB_RECURSE staged_dirs LIST_DIRECTORIES true "${stage}/*")
list(REMOVE_ITEM staged_dirs ${staged_files})
file(CHMOD ${stage} ${staged_dirs} ${staged_programs} PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
list(REMOVE_ITEM staged_files ${staged_programs})
if(staged_files)
    file(CHMOD ${staged_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# Every staged file gets the release's time, whatever the format: rpm and dpkg-deb
# only lower later times, and the zip and the tarball keep what they find, so older
# files would show the age of the sources. In ISO form, which GNU's and BSD's touch
# both take; string(TIMESTAMP) reads SOURCE_DATE_EPOCH.
find_program(TOUCH touch)
if(TOUCH)
    string(TIMESTAMP release "%Y-%m-%dT%H:%M:%SZ" UTC)
    execute_process(COMMAND ${TOUCH} -h -d ${release} ${stage} ${staged_dirs} ${staged_files}
                            ${staged_programs}
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
