# The launcher's layers (docs/architecture.md), from the bottom: the logic (platform and the subsystems, on Qt Core
# and Sql only); the kit (the shared widgets, and the platform's widget side); the panels (one widget library per
# subsystem); the window (shell), which alone composes the panels. clmis_logic_library() and clmis_widget_library()
# each make one library and have the build refuse a file of it that includes a header from a folder it does not use
# or a Qt header of a module its layer may not use, and a library that uses one of its own layer or above it.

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

# clmis_layered_library(NAME LAYER FOLDER QT modules... SOURCES files... USES libraries...): the library, its place
# in the layers, and the check of its includes and of the libraries it uses, run before it compiles.
function(clmis_layered_library name layer folder)
    cmake_parse_arguments(ARG "" "" "QT;SOURCES;USES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES CLMIS_LAYER ${layer} CLMIS_FOLDER ${folder})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    list(TRANSFORM ARG_QT PREPEND Qt6:: OUTPUT_VARIABLE qt_targets)
    target_link_libraries(${name} PUBLIC clmis_options ${qt_targets} ${ARG_USES})

    set(allow ${folder})
    set(uses "")
    foreach(used IN LISTS ARG_USES)
        get_target_property(used_folder ${used} CLMIS_FOLDER)
        get_target_property(used_layer ${used} CLMIS_LAYER)
        if(NOT used_folder OR NOT used_layer)
            message(FATAL_ERROR "${name} uses ${used}, which is not a library of the layers (cmake/Layers.cmake)")
        endif()
        list(APPEND allow ${used_folder})
        list(APPEND uses "${used}:${used_layer}")
    endforeach()
    list(REMOVE_DUPLICATES allow)
    set(files "")
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(path ${source} ABSOLUTE)
        list(APPEND files ${path})
    endforeach()
    clmis_qt_include_dirs(qt_dirs ${ARG_QT})
    list(TRANSFORM ARG_QT PREPEND Qt OUTPUT_VARIABLE qt_modules)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.layers)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DLIBRARY=${name} -DLAYER=${layer} "-DFILES=${files}" "-DALLOW=${allow}"
                "-DUSES=${uses}" "-DQT_MODULES=${qt_modules}" "-DQT_DIRS=${qt_dirs}" -DSTAMP=${stamp}
                -P ${CLMIS_LAYER_CHECK}
        DEPENDS ${files} ${CLMIS_LAYER_CHECK}
        COMMENT "Checking the includes of ${name} against its layer"
        VERBATIM)
    add_custom_target(${name}_layers DEPENDS ${stamp})
    add_dependencies(${name} ${name}_layers)
endfunction()

# clmis_logic_library(NAME FOLDER folder SOURCES files... USES libraries...)
# FOLDER is the library's folder under src/; USES the logic libraries it builds on. Qt Core and Sql only.
function(clmis_logic_library name)
    cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;USES" ${ARGN})
    clmis_layered_library(${name} logic ${ARG_FOLDER} QT Core Sql SOURCES ${ARG_SOURCES} USES ${ARG_USES})
endfunction()

# clmis_widget_library(NAME LAYER kit|panels|window FOLDER folder SOURCES files... USES libraries...)
# FOLDER is the library's folder under src/ ("kit", "modules/widgets", "shell"); USES the libraries of the layers
# below that it builds on: a subsystem's panels its own logic (and what that uses), the kit and the platform's
# widget side, never another subsystem's panels or the window.
function(clmis_widget_library name)
    cmake_parse_arguments(ARG "" "LAYER;FOLDER" "SOURCES;USES" ${ARGN})
    if(NOT ARG_LAYER MATCHES "^(kit|panels|window)$")
        message(FATAL_ERROR "${name}: LAYER must be kit, panels or window")
    endif()
    # The kit is drawn and clicked, never reads the database.
    set(qt Core Gui Widgets)
    if(NOT ARG_LAYER STREQUAL "kit")
        list(APPEND qt Sql)
    endif()
    clmis_layered_library(${name} ${ARG_LAYER} ${ARG_FOLDER} QT ${qt} SOURCES ${ARG_SOURCES} USES ${ARG_USES})
endfunction()
