# Reads packaging/changelog, kept in Debian's format with the newest release first, as
# dpkg-parsechangelog reads it. Its newest release is the project's: its version must be
# major.minor.patch, as project(VERSION) and the Windows version resource take it. Sets
# in the caller's scope:
#   MONTHS_CHANGELOG_VERSION     the newest release's version
#   MONTHS_CHANGELOG_MAINTAINER  who made the newest release, "Name <address>"
#   MONTHS_CHANGELOG_EPOCH       its time, in seconds since 1970-01-01 00:00 UTC
#   MONTHS_CHANGELOG_DATE        its date as written there, YYYY-MM-DD
#   MONTHS_RPM_CHANGELOG         every release in the form of an RPM %changelog
#
# As a script, for the tests and the source release: cmake -DCHANGELOG=FILE
# [-DRPM_CHANGELOG=OUT] -P changelog.cmake prints the newest release's version and time,
# and writes every release in rpm's form to OUT.
function(months_read_changelog file)
    file(READ ${file} rest)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    set(rpm "")
    unset(release)
    unset(newest)
    # Line by line, without lists: a changelog line may hold a semicolon.
    while(NOT rest STREQUAL "")
        string(FIND "${rest}" "\n" end)
        if(end EQUAL -1)
            set(line "${rest}")
            set(rest "")
        else()
            string(SUBSTRING "${rest}" 0 ${end} line)
            math(EXPR end "${end} + 1")
            string(SUBSTRING "${rest}" ${end} -1 rest)
        endif()

        if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^() \t]+)\\)( +[A-Za-z0-9.+-]+)+;")
            if(DEFINED release)
                message(FATAL_ERROR "${file}: release ${release} has no closing line")
            endif()
            set(release "${CMAKE_MATCH_1}")
            set(body "")
        elseif(NOT DEFINED release)
            if(NOT line MATCHES "^[ \t]*$")
                message(FATAL_ERROR "${file}: not a release line: ${line}")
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
                message(FATAL_ERROR "${file}: not a month: ${mon}")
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
                message(FATAL_ERROR "${file}: ${year}-${month}-${day} is a ${want}, not a ${weekday}")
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
                set(newest_maintainer "${maintainer}")
                set(newest_epoch ${epoch})
                set(newest_date "${year}-${month}-${dd}")
            endif()
            # rpm's own date form, and a release of 1.
            string(APPEND rpm "* ${want} ${mon} ${dd} ${year} ${maintainer} - ${release}-1\n${body}\n")
            unset(release)
        elseif(line MATCHES "^  \\* (.*)")
            string(APPEND body "- ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  (.*)")
            string(APPEND body "${CMAKE_MATCH_1}\n")
        elseif(NOT line MATCHES "^[ \t]*$")
            message(FATAL_ERROR "${file}: not a changelog line: ${line}")
        endif()
    endwhile()
    if(DEFINED release)
        message(FATAL_ERROR "${file}: release ${release} has no closing line")
    endif()
    if(NOT DEFINED newest)
        message(FATAL_ERROR "${file}: no release")
    endif()
    if(NOT newest MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "${file}: the newest release is ${newest}, but a release's "
                            "version is three numbers joined by dots, such as 1.0.1")
    endif()
    string(REPLACE "%" "%%" rpm "${rpm}") # rpm would expand a macro
    set(MONTHS_CHANGELOG_VERSION "${newest}" PARENT_SCOPE)
    set(MONTHS_CHANGELOG_MAINTAINER "${newest_maintainer}" PARENT_SCOPE)
    set(MONTHS_CHANGELOG_EPOCH ${newest_epoch} PARENT_SCOPE)
    set(MONTHS_CHANGELOG_DATE ${newest_date} PARENT_SCOPE)
    set(MONTHS_RPM_CHANGELOG "${rpm}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    months_read_changelog("${CHANGELOG}")
    if(DEFINED RPM_CHANGELOG)
        file(WRITE ${RPM_CHANGELOG} "${MONTHS_RPM_CHANGELOG}")
    endif()
    message("${MONTHS_CHANGELOG_VERSION} ${MONTHS_CHANGELOG_EPOCH}")
endif()
