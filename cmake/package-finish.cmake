# Run by cpack on each package it has made, before it copies it to the build folder.
# What each needs to carry nothing of the machine, the user or the file system that made
# it, done by that format's own tools; then its SHA-256 in the build folder beside where
# it goes, in sha256sum's format.
include(${CMAKE_CURRENT_LIST_DIR}/archive.cmake)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.deb$")
        # CPack counts Installed-Size from the sizes of the staged directories, which
        # depend on the file system, and writes the ar wrapper with the modes of its
        # work files, which depend on the umask. dpkg-deb packs it again as Debian's own
        # tools do, with the size that dpkg-gencontrol counts: each file's size in KiB,
        # rounded up, and 1 for every other entry, the top directory included.
        find_program(DPKG_DEB dpkg-deb REQUIRED)
        set(dir ${package}.d)
        file(REMOVE_RECURSE ${dir})
        execute_process(COMMAND ${DPKG_DEB} --raw-extract ${package} ${dir} COMMAND_ERROR_IS_FATAL ANY)
        file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
        set(size 1)
        foreach(entry IN LISTS entries)
            if(entry MATCHES "^DEBIAN(/|$)")
                continue()
            endif()
            if(IS_DIRECTORY ${dir}/${entry})
                math(EXPR size "${size} + 1")
            else()
                file(SIZE ${dir}/${entry} bytes)
                math(EXPR size "${size} + (${bytes} + 1023) / 1024")
            endif()
        endforeach()
        # dpkg-deb takes the modes of what it packs: the extracted tree is as the umask
        # left it.
        file(CHMOD_RECURSE ${dir} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
             DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        file(GLOB_RECURSE programs ${dir}/usr/bin/*)
        file(CHMOD ${programs} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        file(READ ${dir}/DEBIAN/control control)
        string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control "${control}")
        file(WRITE ${dir}/DEBIAN/control "${control}")
        execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${dir} ${package}
                        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
        file(REMOVE_RECURSE ${dir})
    elseif(package MATCHES "\\.tar\\.gz$")
        # CPack records the modes that the umask gave the staged directories, and its
        # own order of members. It is packed again as the source release is packed.
        find_program(GZIP gzip REQUIRED)
        set(dir ${package}.d)
        file(REMOVE_RECURSE ${dir})
        file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${dir})
        file(GLOB top RELATIVE ${dir} ${dir}/*)
        months_pack_tree(${dir} "${top}" ${package} $ENV{SOURCE_DATE_EPOCH} error ${GZIP} -9n)
        if(error)
            message(FATAL_ERROR "${error}")
        endif()
        file(REMOVE_RECURSE ${dir})
    elseif(package MATCHES "\\.zip$")
        # The archive records its members in directory order, with the builder's user and
        # group ids, and its times in the local time zone.
        find_program(STRIP_NONDETERMINISM strip-nondeterminism)
        if(STRIP_NONDETERMINISM)
            execute_process(COMMAND ${STRIP_NONDETERMINISM} --type zip
                                    --timestamp $ENV{SOURCE_DATE_EPOCH} ${package}
                            OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
        elseif(CMAKE_HOST_WIN32)
            message(WARNING "strip-nondeterminism not found: ${package} records the order "
                            "of the build's files, its user and the local time zone")
        else()
            file(REMOVE ${package})
            message(FATAL_ERROR "strip-nondeterminism is needed to make the .zip the same "
                                "wherever it is built (Debian: strip-nondeterminism)")
        endif()
    endif()
    cmake_path(GET package FILENAME name)
    months_write_sha256(${package} ${CPACK_PACKAGE_DIRECTORY}/${name}.sha256)
endforeach()
