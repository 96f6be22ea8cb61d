# The manual pages of the package's commands, each made at build time from what the program's --help prints
# (clmis-manpage, tools/manpage/main.cpp; cmake/GenerateManualPage.cmake), so that a page cannot say other than the
# program: change the help text in the program, and its page follows at the next build.
#
# clmis_manual_page(PROGRAM target NAME name [SEE_ALSO page(1)...] [DOCUMENTS path...]) makes
# ${CMAKE_BINARY_DIR}/man/NAME.1.gz from `target --help`, compressed with gzip -9n, and appends it to the global
# property CLMIS_MANUAL_PAGES. CLMIS_PACKAGE_VERSION and CLMIS_RELEASE_DAY (YYYY-MM-DD) go into its header.

find_program(CLMIS_GZIP gzip DOC "gzip, which compresses the manual pages, the changelog and the NEWS file")
if(NOT CLMIS_GZIP)
    message(FATAL_ERROR "gzip is missing: it compresses the package's manual pages. Install the Debian package gzip.")
endif()

function(clmis_manual_page)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "PROGRAM;NAME" "SEE_ALSO;DOCUMENTS")
    set(page ${CMAKE_BINARY_DIR}/man/${arg_NAME}.1.gz)
    # Commas, not semicolons, between the entries: a semicolon would part the -D argument in two.
    list(JOIN arg_SEE_ALSO "," see_also)
    list(JOIN arg_DOCUMENTS "," documents)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${arg_PROGRAM}> -DNAME=${arg_NAME}
                "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                -DGENERATOR=$<TARGET_FILE:clmis-manpage> "-DSOURCE=clmis ${CLMIS_PACKAGE_VERSION}"
                -DDATE=${CLMIS_RELEASE_DAY} -DSEE_ALSO=${see_also} -DDOCUMENTS=${documents} -DGZIP=${CLMIS_GZIP}
                -DOUTPUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/GenerateManualPage.cmake
        DEPENDS ${arg_PROGRAM} clmis-manpage ${CMAKE_SOURCE_DIR}/cmake/GenerateManualPage.cmake
        COMMENT "Generating the manual page ${arg_NAME}(1) from ${arg_NAME} --help"
        VERBATIM)
    set_property(GLOBAL APPEND PROPERTY CLMIS_MANUAL_PAGES ${page})
endfunction()
