# Fails when a file of a library includes what its layer may not use, or when the library uses a library that does
# not lie below it. Run by the build (cmake/Layers.cmake) before the library compiles:
#   cmake -DLIBRARY=name -DLAYER=logic|kit|panels|window -DFILES=a.cpp;a.h -DALLOW=folder;...
#         -DUSES=library:layer;... -DQT_MODULES=QtCore;... -DQT_DIRS=dir;... [-DSTAMP=file] -P CheckLayers.cmake
# A project header is named by its folder under src/ ("platform/Database.h", "modules/widgets/ModuleTile.h"); the
# folder must be one of ALLOW. A header beside the file ("Http.h") is the library's own. A Qt header must be one of
# the allowed modules': <QtWidgets/QWidget> names its module, <QWidget> must lie in one of QT_DIRS.
# The layers from the bottom: logic, kit, panels, window. A logic library uses logic libraries only; a widget
# library only libraries of the layers below its own, so that a panel never uses another subsystem's panels or the
# window, and the kit no panel.
cmake_minimum_required(VERSION 3.25)

set(layers logic kit panels window)
if(NOT DEFINED LAYER)
    set(LAYER logic)
endif()
list(FIND layers "${LAYER}" own_rank)
if(own_rank EQUAL -1)
    message(FATAL_ERROR "${LIBRARY}: no layer ${LAYER} (the layers are ${layers})")
endif()

set(violations "")
foreach(entry IN LISTS USES)
    if(NOT entry MATCHES "^([^:]+):(.+)$")
        message(FATAL_ERROR "${LIBRARY}: '${entry}' is not library:layer")
    endif()
    set(used ${CMAKE_MATCH_1})
    set(used_layer ${CMAKE_MATCH_2})
    list(FIND layers "${used_layer}" used_rank)
    if(LAYER STREQUAL "logic")
        if(NOT used_layer STREQUAL "logic")
            string(APPEND violations "  uses ${used}  (a library of the ${used_layer} layer, above the logic)\n")
        endif()
    elseif(used_rank EQUAL -1 OR used_rank GREATER_EQUAL own_rank)
        string(APPEND violations "  uses ${used}  (a library of the ${used_layer} layer, not below ${LAYER})\n")
    endif()
endforeach()

foreach(file IN LISTS FILES)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)/[^/\"]+\"")
            if(NOT CMAKE_MATCH_1 IN_LIST ALLOW)
                string(APPEND violations
                       "  ${file}: ${line}  (folder ${CMAKE_MATCH_1} is not one that ${LIBRARY} uses)\n")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<(Qt[A-Za-z]+)/")
            if(NOT CMAKE_MATCH_1 IN_LIST QT_MODULES)
                string(APPEND violations "  ${file}: ${line}  (${CMAKE_MATCH_1} is not for this layer)\n")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z0-9_]+)>")
            set(found FALSE)
            foreach(dir IN LISTS QT_DIRS)
                if(EXISTS "${dir}/${CMAKE_MATCH_1}")
                    set(found TRUE)
                    break()
                endif()
            endforeach()
            if(NOT found)
                string(APPEND violations "  ${file}: ${line}  (not a header of ${QT_MODULES})\n")
            endif()
        endif()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "${LIBRARY} (${LAYER}) may use only ${ALLOW} and ${QT_MODULES}:\n${violations}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
