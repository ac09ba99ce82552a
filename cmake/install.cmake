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

install(TARGETS months RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(months.1.in months.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/months.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
