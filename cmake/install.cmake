# What `cmake --install` and the packages put where. On Windows: months.exe with the
# licence and the README beside it. Elsewhere: the program, its manual page and the
# documents that Debian asks for (the copyright file and the changelog), compressed
# with gzip -9n as Debian asks, so that they record no name or time.
include(GNUInstallDirs)

# Directories made by the install are 0755 whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
    install(TARGETS months RUNTIME DESTINATION .)
    install(FILES LICENSE README.md DESTINATION .)
    return()
endif()

install(TARGETS months RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(GZIP gzip REQUIRED)
configure_file(months.1.in months.1 @ONLY)
foreach(file ${PROJECT_BINARY_DIR}/months.1 ${PROJECT_SOURCE_DIR}/packaging/changelog)
    cmake_path(GET file FILENAME name)
    execute_process(COMMAND ${GZIP} -9n -c ${file} OUTPUT_FILE ${PROJECT_BINARY_DIR}/${name}.gz
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(FILES ${PROJECT_BINARY_DIR}/months.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
