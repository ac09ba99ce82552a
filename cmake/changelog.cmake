# Reads packaging/changelog, kept in Debian's format with the newest release first, as
# dpkg-parsechangelog reads it. Its newest release is the project's: its version must be
# major.minor.patch, as project(VERSION) and the Windows version resource take it. Sets
# in the caller's scope:
#   MONTHS_CHANGELOG_VERSION     the newest release's version
#   MONTHS_CHANGELOG_MAINTAINER  who made the newest release, "Name <address>"
#   MONTHS_CHANGELOG_EPOCH       its time, in seconds since 1970-01-01 00:00 UTC
#   MONTHS_CHANGELOG_DATE        its date as written there, YYYY-MM-DD
#   MONTHS_CHANGELOG_DISTRIBUTION  its distribution: UNRELEASED until it is finalised
#   MONTHS_CHANGELOG_PREVIOUS    the version of the release before it, or "" if none
#   MONTHS_RPM_CHANGELOG         every release in the form of an RPM %changelog
# An error names the file and the line, and quotes the line as it stands.
#
# As a script, the one reader of the changelog for the other tools:
#   cmake -DCHANGELOG=FILE -DFIELD=NAME -P changelog.cmake
# prints one fact of the newest release on standard output: version, maintainer, epoch,
# date, distribution, or previous (the version of the release before it, if any). Without FIELD, for the tests and the source release, it prints
# "VERSION EPOCH DISTRIBUTION" on standard error, and with -DRPM_CHANGELOG=OUT writes
# every release in rpm's form to OUT.

# Stops at line NUMBER of FILE, saying WHAT, with the LINE quoted as it stands: CMake
# squeezes the spaces of a message, but not of a line that it indents.
function(months_changelog_error file number what line)
    message(FATAL_ERROR "${file}:${number}: ${what}:\n  \"${line}\"")
endfunction()

function(months_read_changelog file)
    file(READ ${file} rest)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    set(rpm "")
    unset(release)
    unset(newest)
    set(previous "")
    set(number 0)
    # Line by line, without lists: a changelog line may hold a semicolon.
    while(NOT rest STREQUAL "")
        math(EXPR number "${number} + 1")
        string(FIND "${rest}" "\n" end)
        if(end EQUAL -1)
            set(line "${rest}")
            set(rest "")
        else()
            string(SUBSTRING "${rest}" 0 ${end} line)
            math(EXPR end "${end} + 1")
            string(SUBSTRING "${rest}" ${end} -1 rest)
        endif()

        if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^() \t]+)\\)(( +[A-Za-z0-9.+-]+)+);")
            if(DEFINED release)
                months_changelog_error(${file} ${release_number}
                                       "release ${release} has no closing line" "${release_line}")
            endif()
            set(release "${CMAKE_MATCH_1}")
            string(STRIP "${CMAKE_MATCH_2}" distribution)
            set(release_number ${number})
            set(release_line "${line}")
            set(body "")
        elseif(NOT DEFINED release)
            if(NOT line MATCHES "^[ \t]*$")
                months_changelog_error(${file} ${number} "not a release line" "${line}")
            endif()
        elseif(line MATCHES "^ -- (.+ <[^>]+>)  ([A-Z][a-z][a-z], )?([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-][0-9][0-9][0-9][0-9])$")
            set(maintainer "${CMAKE_MATCH_1}")
            string(REPLACE ", " "" weekday "${CMAKE_MATCH_2}")
            set(day ${CMAKE_MATCH_3})
            set(mon "${CMAKE_MATCH_4}")
            set(year ${CMAKE_MATCH_5})
            math(EXPR seconds "${CMAKE_MATCH_6} * 3600 + ${CMAKE_MATCH_7} * 60 + ${CMAKE_MATCH_8}")
            # The offset, +HHMM or -HHMM, is local time less UTC.
            string(SUBSTRING ${CMAKE_MATCH_9} 0 1 sign)
            string(SUBSTRING ${CMAKE_MATCH_9} 1 2 hh)
            string(SUBSTRING ${CMAKE_MATCH_9} 3 2 mm)
            math(EXPR offset "${sign}(${hh} * 3600 + ${mm} * 60)")
            list(FIND months "${mon}" month)
            if(month EQUAL -1)
                months_changelog_error(${file} ${number} "not a month: ${mon}" "${line}")
            endif()
            math(EXPR month "${month} + 1")

            # Days since 1970-01-01 of a proleptic Gregorian date, counted in years that
            # begin on 1 March so that a leap day ends its year.
            set(y ${year})
            if(month LESS_EQUAL 2)
                math(EXPR y "${y} - 1")
                math(EXPR m "${month} + 9")
            else()
                math(EXPR m "${month} - 3")
            endif()
            math(EXPR days "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${m} + 2) / 5 + ${day} - 1 - 719468")
            math(EXPR epoch "${days} * 86400 + ${seconds} - ${offset}")
            math(EXPR w "(${days} + 4) % 7") # 1970-01-01 was a Thursday
            list(GET weekdays ${w} want)
            if(NOT weekday STREQUAL "" AND NOT weekday STREQUAL want)
                months_changelog_error(${file} ${number}
                                       "${year}-${month}-${day} is a ${want}, not a ${weekday}" "${line}")
            endif()
            math(EXPR day "${day}") # no leading zero
            if(month LESS 10)
                set(month "0${month}")
            endif()
            set(dd ${day})
            if(day LESS 10)
                set(dd "0${day}")
            endif()

            if(NOT DEFINED newest)
                set(newest ${release})
                set(newest_number ${release_number})
                set(newest_line "${release_line}")
                set(newest_distribution "${distribution}")
                set(newest_maintainer "${maintainer}")
                set(newest_epoch ${epoch})
                set(newest_date "${year}-${month}-${dd}")
            elseif(previous STREQUAL "")
                set(previous ${release})
            endif()
            # rpm's own date form, and a release of 1.
            string(APPEND rpm "* ${want} ${mon} ${dd} ${year} ${maintainer} - ${release}-1\n${body}\n")
            unset(release)
        elseif(line MATCHES "^ --")
            months_changelog_error(${file} ${number} "not a closing line, which is \
\" -- NAME <ADDRESS>\", two spaces, and the time as date -R writes it" "${line}")
        elseif(line MATCHES "^  \\* (.*)")
            string(APPEND body "- ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  (.*)")
            string(APPEND body "${CMAKE_MATCH_1}\n")
        elseif(NOT line MATCHES "^[ \t]*$")
            months_changelog_error(${file} ${number} "not a changelog line" "${line}")
        endif()
    endwhile()
    if(DEFINED release)
        months_changelog_error(${file} ${release_number}
                               "release ${release} has no closing line" "${release_line}")
    endif()
    if(NOT DEFINED newest)
        message(FATAL_ERROR "${file}: no release")
    endif()
    if(NOT newest MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
        months_changelog_error(${file} ${newest_number} "the newest release is ${newest}, \
but a release's version is three numbers joined by dots, such as 1.0.1" "${newest_line}")
    endif()
    string(REPLACE "%" "%%" rpm "${rpm}") # rpm would expand a macro
    set(MONTHS_CHANGELOG_VERSION "${newest}" PARENT_SCOPE)
    set(MONTHS_CHANGELOG_MAINTAINER "${newest_maintainer}" PARENT_SCOPE)
    set(MONTHS_CHANGELOG_EPOCH ${newest_epoch} PARENT_SCOPE)
    set(MONTHS_CHANGELOG_DATE ${newest_date} PARENT_SCOPE)
    set(MONTHS_CHANGELOG_DISTRIBUTION "${newest_distribution}" PARENT_SCOPE)
    set(MONTHS_CHANGELOG_PREVIOUS "${previous}" PARENT_SCOPE)
    set(MONTHS_RPM_CHANGELOG "${rpm}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    months_read_changelog("${CHANGELOG}")
    if(DEFINED FIELD)
        string(TOUPPER "MONTHS_CHANGELOG_${FIELD}" variable)
        if(NOT FIELD MATCHES "^(version|maintainer|epoch|date|distribution|previous)$")
            message(FATAL_ERROR "FIELD is version, maintainer, epoch, date, distribution or previous")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${${variable}}")
        return()
    endif()
    if(DEFINED RPM_CHANGELOG)
        file(WRITE ${RPM_CHANGELOG} "${MONTHS_RPM_CHANGELOG}")
    endif()
    message("${MONTHS_CHANGELOG_VERSION} ${MONTHS_CHANGELOG_EPOCH} ${MONTHS_CHANGELOG_DISTRIBUTION}")
endif()
