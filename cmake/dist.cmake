# The source release: OUTPUT_DIR/months-VERSION.tar.xz, the files of the committed tree
# (HEAD) under months-VERSION/, with the RPM recipe written from its template, and
# beside it its SHA-256 in sha256sum's format. The same bytes whoever makes it, wherever
# and whenever (archive.cmake), with every time the release's, from the committed
# packaging/changelog. Needs git, GNU tar and xz; checks the recipe with rpmspec and
# rpmlint where they are installed, unless CHECK_RECIPE is false.
#
# cmake -DSOURCE_DIR=DIR -DOUTPUT_DIR=DIR -DVERSION=V -DFACTS=FILE [-DCHECK_RECIPE=OFF] -P dist.cmake
# FACTS sets SUMMARY and DESCRIPTION, for the recipe.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/archive.cmake)
include(${FACTS})
set(name months-${VERSION})
set(tarball ${OUTPUT_DIR}/${name}.tar.xz)
set(work ${OUTPUT_DIR}/${name}.work)

# Stops, with nothing of this run left behind and no older release in its place. TEXT
# is one argument, so that a semicolon in it stays one.
function(fail text)
    file(REMOVE_RECURSE ${work} ${tarball} ${tarball}.sha256)
    message(FATAL_ERROR "dist: ${text}")
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        fail("${command}: ${status}\n${err}")
    endif()
endfunction()

foreach(tool git tar xz)
    string(TOUPPER ${tool} var)
    find_program(${var} ${tool})
    if(NOT ${var})
        fail("${tool} is needed to make the source release")
    endif()
endforeach()

# Only a git checkout of months itself knows which files are its sources: an unpacked
# release may lie inside another repository, such as a distribution's packaging.
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status ERROR_QUIET)
if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
endif()
file(REAL_PATH "${SOURCE_DIR}" source)
if(NOT status EQUAL 0 OR NOT top STREQUAL source)
    fail("${SOURCE_DIR} is not a git checkout of months: a source release is made from \
one, of its committed tree")
endif()

execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain
                OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE)
if(changes)
    message(WARNING "dist: the release holds the committed tree (HEAD), without these "
                    "changes of the work tree:\n${changes}")
endif()

file(REMOVE_RECURSE ${work} ${tarball} ${tarball}.sha256)
file(MAKE_DIRECTORY ${work}/tree)
run(${GIT} -C ${SOURCE_DIR} archive --format=tar --prefix=${name}/
    --output=${work}/archive.tar HEAD)
run(${TAR} -x -f ${work}/archive.tar -C ${work}/tree)

# The committed changelog's newest release must be the one configured, which a new
# entry not yet committed is not, and finalised; its time is the release's. Read
# apart, so that a changelog that does not parse stops the release here, with nothing
# left behind.
execute_process(COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${work}/tree/${name}/packaging/changelog
                        -DRPM_CHANGELOG=${work}/rpm-changelog
                        -P ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake
                ERROR_VARIABLE release RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    string(REGEX REPLACE "^CMake Error at [^\n]*\n" "" release "${release}")
    string(REGEX REPLACE "\nCall Stack.*" "" release "${release}")
    string(REPLACE "${work}/tree/${name}/" "" release "${release}")
    fail("the committed packaging/changelog does not read:\n${release}")
endif()
string(REGEX MATCH "^([^ ]+) (-?[0-9]+) ([^\n]+)\n$" release "${release}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    fail("the committed packaging/changelog releases ${CMAKE_MATCH_1}, but the build is \
configured for ${VERSION}: commit the changelog's new entry first")
endif()
if(CMAKE_MATCH_3 STREQUAL "UNRELEASED")
    fail("the newest entry of packaging/changelog is UNRELEASED: finalise it with \
`dch -c packaging/changelog -r \"\"`, and commit it")
endif()
set(epoch ${CMAKE_MATCH_2})

# The RPM recipe, which rpmbuild -ta finds in the tarball by its name's ending, in place
# of its template.
file(READ ${work}/rpm-changelog CHANGELOG)
string(STRIP "${CHANGELOG}" CHANGELOG)
set(recipe ${work}/tree/${name}/packaging/months.spec)
configure_file(${work}/tree/${name}/packaging/months.spec.in ${recipe} @ONLY)
file(REMOVE ${work}/tree/${name}/packaging/months.spec.in)
find_program(RPMSPEC rpmspec)
find_program(RPMLINT rpmlint)
if(DEFINED CHECK_RECIPE AND NOT CHECK_RECIPE)
    message(STATUS "dist: the RPM recipe is not checked, as asked")
elseif(RPMSPEC AND RPMLINT)
    run(${RPMSPEC} --parse ${recipe})
    execute_process(COMMAND ${RPMLINT} --strict -c ${work}/tree/${name}/packaging/rpmlint.toml ${recipe}
                    OUTPUT_VARIABLE lint RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        fail("rpmlint on the RPM recipe:\n${lint}")
    endif()
    message(STATUS "dist: the RPM recipe parses and rpmlint passes it")
else()
    message(STATUS "dist: no rpmspec or rpmlint here: the RPM recipe is not checked")
endif()

months_pack_tree(${work}/tree ${name} ${work}/${name}.tar.xz ${epoch} error ${XZ} -T1 -6 -c)
if(error)
    fail("${error}")
endif()
months_write_sha256(${work}/${name}.tar.xz ${work}/${name}.tar.xz.sha256)

file(RENAME ${work}/${name}.tar.xz ${tarball})
file(RENAME ${work}/${name}.tar.xz.sha256 ${tarball}.sha256)
file(REMOVE_RECURSE ${work})
message(STATUS "dist: ${tarball}")
