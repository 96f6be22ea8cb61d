# The package's Debian changelog and NEWS file, /usr/share/doc/clmis/changelog.Debian.gz and NEWS.Debian.gz, made
# when the tree is configured.
#
# packaging/changelog is kept by hand in the format of debian/changelog (deb-changelog(5)), newest first: an entry
# for each release that changes what an administrator sees, under the version that release carries (its number of
# commits on the main line: docs/deployment.md, "How a release is numbered"). packaging/NEWS, in the same format,
# holds only what an administrator must act on; apt-listchanges shows him the entries newer than the installed
# package before an upgrade. Each NEWS entry carries the version of a changelog entry.
#
# A build above the changelog's latest entry (every commit after the one that added it) gets an entry of its own on
# top, naming its commit, dated at the commit's time and signed by the package's maintainer, so that the changelog
# always begins with the package's own version.

find_program(CLMIS_DPKG dpkg DOC "dpkg, which compares the package's version with the changelog's")
find_program(CLMIS_DATE date DOC "date (coreutils), which writes the changelog's dates")
find_program(CLMIS_GIT git)
find_program(CLMIS_GZIP gzip DOC "gzip, which compresses the manual pages, the changelog and the NEWS file")
if(NOT CLMIS_DPKG OR NOT CLMIS_DATE OR NOT CLMIS_GZIP)
    message(FATAL_ERROR "dpkg, date and gzip write the package's changelog, and one is missing: this tree builds on "
                        "Debian.")
endif()

# clmis_commit_time(OUT SOURCE_DIR): the time of HEAD's commit in seconds since 1970; without git, SOURCE_DATE_EPOCH
# when it is set, else the present.
function(clmis_commit_time out source_dir)
    set(time "")
    if(CLMIS_GIT)
        execute_process(COMMAND ${CLMIS_GIT} -C ${source_dir} log -1 --format=%ct HEAD
                        OUTPUT_VARIABLE time RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT rc EQUAL 0)
            set(time "")
        endif()
    endif()
    if(NOT time MATCHES "^[0-9]+$")
        if("$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
            set(time $ENV{SOURCE_DATE_EPOCH})
        else()
            string(TIMESTAMP time "%s" UTC)
        endif()
    endif()
    set(${out} ${time} PARENT_SCOPE)
endfunction()

# clmis_format_time(OUT TIME FORMAT...): TIME (seconds since 1970) as date(1) writes it in UTC with FORMAT (-R: the
# changelog's RFC 5322 date, +%Y-%m-%d: a day).
function(clmis_format_time out time)
    execute_process(COMMAND ${CLMIS_DATE} -u -d @${time} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR text STREQUAL "")
        message(FATAL_ERROR "date cannot write the time ${time}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Compresses FILE into FILE.gz as Debian wants a changelog: gzip -9, without a name or a time in the header.
function(clmis_gzip file)
    execute_process(COMMAND ${CLMIS_GZIP} -9n INPUT_FILE ${file} OUTPUT_FILE ${file}.gz RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip failed on ${file}")
    endif()
endfunction()

# clmis_debian_changelog(CHANGELOG file NEWS file OUTPUT_DIR dir VERSION debian-version MAINTAINER "Name <mail>"
#                        TIME seconds SOURCE_DIR dir): writes OUTPUT_DIR/changelog.Debian.gz and NEWS.Debian.gz.
function(clmis_debian_changelog)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "CHANGELOG;NEWS;OUTPUT_DIR;VERSION;MAINTAINER;TIME;SOURCE_DIR" "")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_CHANGELOG} ${arg_NEWS})
    file(READ ${arg_CHANGELOG} changelog)
    if(NOT changelog MATCHES "^clmis \\(([^)]+)\\) ([^;]+); (urgency=[a-z]+)\n")
        message(FATAL_ERROR "${arg_CHANGELOG} does not begin with an entry \"clmis (version) distribution; urgency=…\"")
    endif()
    set(latest ${CMAKE_MATCH_1})
    set(distribution ${CMAKE_MATCH_2})
    set(urgency ${CMAKE_MATCH_3})
    if(NOT changelog MATCHES "\n -- [^\n]+>  ([^\n]+)\n")
        message(FATAL_ERROR "${arg_CHANGELOG}: the latest entry has no line \" -- Name <mail>  date\"")
    endif()
    set(latest_date "${CMAKE_MATCH_1}")

    execute_process(COMMAND ${CLMIS_DPKG} --compare-versions ${arg_VERSION} gt ${latest} RESULT_VARIABLE above)
    execute_process(COMMAND ${CLMIS_DPKG} --compare-versions ${arg_VERSION} lt ${latest} RESULT_VARIABLE below)
    if(above EQUAL 0)
        set(commit "")
        if(CLMIS_GIT)
            execute_process(COMMAND ${CLMIS_GIT} -C ${arg_SOURCE_DIR} rev-parse --short=12 HEAD
                            OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
        if(commit MATCHES "^[0-9a-f]+$")
            set(what "Build of commit ${commit}")
        else()
            set(what "Build of a source tree without git history")
        endif()
        # Later than the entry below it, whatever the clocks said.
        execute_process(COMMAND ${CLMIS_DATE} -u -d "${latest_date}" +%s OUTPUT_VARIABLE latest_time
                        RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "${arg_CHANGELOG}: the latest entry's date \"${latest_date}\" is no date")
        endif()
        set(time ${arg_TIME})
        if(time LESS_EQUAL latest_time)
            math(EXPR time "${latest_time} + 1")
        endif()
        clmis_format_time(date ${time} -R)
        string(PREPEND changelog
               "clmis (${arg_VERSION}) ${distribution}; ${urgency}\n\n"
               "  * ${what}. The changes since ${latest} have no entry of\n"
               "    their own here: the project's git log lists them.\n\n"
               " -- ${arg_MAINTAINER}  ${date}\n\n")
    elseif(below EQUAL 0)
        message(WARNING "${arg_CHANGELOG}: its latest entry, ${latest}, is above this build's version "
                        "${arg_VERSION} (a tree without git, or a branch beside the main line); the package carries "
                        "the changelog as it stands.")
    endif()

    file(READ ${arg_NEWS} news)
    if(NOT news MATCHES "^clmis \\(([^)]+)\\) ")
        message(FATAL_ERROR "${arg_NEWS} does not begin with an entry \"clmis (version) distribution; urgency=…\"")
    endif()
    string(FIND "${changelog}" "clmis (${CMAKE_MATCH_1}) " at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${arg_NEWS}: its latest entry's version ${CMAKE_MATCH_1} has no entry in "
                            "${arg_CHANGELOG}")
    endif()

    file(MAKE_DIRECTORY ${arg_OUTPUT_DIR})
    file(WRITE ${arg_OUTPUT_DIR}/changelog.Debian "${changelog}")
    file(WRITE ${arg_OUTPUT_DIR}/NEWS.Debian "${news}")
    clmis_gzip(${arg_OUTPUT_DIR}/changelog.Debian)
    clmis_gzip(${arg_OUTPUT_DIR}/NEWS.Debian)
endfunction()
