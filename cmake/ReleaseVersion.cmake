# clmis_release_version(OUT SOURCE_DIR VERSION): the version of a build, rising with every commit, so that each new
# package installs over the one before: the project's version (project(clmis VERSION …)) and the number of commits
# up to HEAD, "0.1.312". Without git, or outside a repository (an unpacked source archive), the project's version
# alone. CLMIS_RELEASE_VERSION, when set, is taken as it is.
function(clmis_release_version out source_dir version)
    if(CLMIS_RELEASE_VERSION)
        set(${out} ${CLMIS_RELEASE_VERSION} PARENT_SCOPE)
        return()
    endif()
    set(result ${version})
    find_program(CLMIS_GIT git)
    if(CLMIS_GIT)
        execute_process(COMMAND ${CLMIS_GIT} -C ${source_dir} rev-list --count HEAD
                        OUTPUT_VARIABLE count RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(rc EQUAL 0 AND count MATCHES "^[0-9]+$")
            set(result ${version}.${count})
        endif()
    endif()
    set(${out} ${result} PARENT_SCOPE)
endfunction()
