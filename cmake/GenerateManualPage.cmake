# Makes one manual page from a program's --help (cmake/ManualPages.cmake runs this at build time):
#   cmake -DPROGRAM=bin/clmis-settings -DNAME=clmis-settings -DGENERATOR=bin/clmis-manpage -DSOURCE="clmis 0.1.290"
#         -DDATE=2026-12-14 [-DSEE_ALSO=clmis(1),clmis-check-sql(1)] [-DDOCUMENTS=path,path] -DGZIP=gzip
#         -DOUTPUT=man/clmis-settings.1.gz [-DEMULATOR=qemu-aarch64-static] -P GenerateManualPage.cmake
# EMULATOR runs the programs of a cross-build (CMAKE_CROSSCOMPILING_EMULATOR).
# Beside OUTPUT it leaves the help text (NAME.help) and the page before compression (NAME.1). When a step fails,
# no page is left behind.
cmake_minimum_required(VERSION 3.25)

# --help needs no display; whether a sanitizer build leaks is for the tests to find, not for the build.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0)

file(REMOVE ${OUTPUT})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# The launcher prints its help on standard output and ends with 0; the administrators' tools print their usage on
# standard error and end with 2, as for a command line they cannot use (tests/tst_tools.cpp).
if(status EQUAL 0 AND NOT out STREQUAL "")
    set(help "${out}")
elseif(status EQUAL 2 AND out STREQUAL "" AND NOT err STREQUAL "")
    set(help "${err}")
else()
    message(FATAL_ERROR "${NAME} --help ended with ${status} and printed no help:\n${out}${err}")
endif()

get_filename_component(dir ${OUTPUT} DIRECTORY)
set(help_file ${dir}/${NAME}.help)
set(page ${dir}/${NAME}.1)
file(WRITE ${help_file} "${help}")

set(arguments --name ${NAME} --version ${SOURCE} --date ${DATE})
if(SEE_ALSO)
    list(APPEND arguments --see-also ${SEE_ALSO})
endif()
string(REPLACE "," ";" documents "${DOCUMENTS}")
foreach(document IN LISTS documents)
    list(APPEND arguments --document ${document})
endforeach()
execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${arguments} ${help_file} OUTPUT_FILE ${page} RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    file(REMOVE ${page})
    message(FATAL_ERROR "The manual page of ${NAME} could not be made from its --help:\n${errors}")
endif()
# -n: no name and no time in the header, so that the same page compresses to the same bytes; -9, as Debian's
# manual pages are.
execute_process(COMMAND ${GZIP} -9n INPUT_FILE ${page} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT}.part)
    message(FATAL_ERROR "gzip failed on ${page}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
