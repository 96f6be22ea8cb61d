# The launcher's layers (docs/architecture.md): platform; the logic of each subsystem, on Qt Core and Sql only; the
# widgets on top. clmis_logic_library() makes one logic library and has the build refuse a file of it that includes
# a header from a folder it does not use, or a Qt header outside Qt Core and Sql.

set(CLMIS_LAYER_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)

# The include directories of Qt modules, for the check of <QClass> includes.
function(clmis_qt_include_dirs out)
    set(dirs "")
    foreach(module IN LISTS ARGN)
        get_target_property(module_dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
        foreach(dir IN LISTS module_dirs)
            if(dir MATCHES "/Qt${module}$")
                list(APPEND dirs ${dir})
            endif()
        endforeach()
    endforeach()
    set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# clmis_logic_library(NAME FOLDER folder SOURCES files... USES libraries...)
# FOLDER is the library's folder under src/; USES the logic libraries (clmis_<folder>) it builds on.
function(clmis_logic_library name)
    cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;USES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC clmis_options Qt6::Core Qt6::Sql ${ARG_USES})

    set(allow ${ARG_FOLDER})
    foreach(used IN LISTS ARG_USES)
        string(REGEX REPLACE "^clmis_" "" folder ${used})
        list(APPEND allow ${folder})
    endforeach()
    set(files "")
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(path ${source} ABSOLUTE)
        list(APPEND files ${path})
    endforeach()
    clmis_qt_include_dirs(qt_dirs Core Sql)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.layers)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DLIBRARY=${name} "-DFILES=${files}" "-DALLOW=${allow}" "-DQT_MODULES=QtCore;QtSql"
                "-DQT_DIRS=${qt_dirs}" -DSTAMP=${stamp} -P ${CLMIS_LAYER_CHECK}
        DEPENDS ${files} ${CLMIS_LAYER_CHECK}
        COMMENT "Checking the includes of ${name} against its layer"
        VERBATIM)
    add_custom_target(${name}_layers DEPENDS ${stamp})
    add_dependencies(${name} ${name}_layers)
endfunction()
