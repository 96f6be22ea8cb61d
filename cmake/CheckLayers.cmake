# Fails when a file of a library includes what its layer may not use. Run by the build (cmake/Layers.cmake) before
# the library compiles:
#   cmake -DLIBRARY=name -DFILES=a.cpp;a.h -DALLOW=folder;... -DQT_MODULES=QtCore;... -DQT_DIRS=dir;...
#         [-DSTAMP=file] -P CheckLayers.cmake
# A project header is named by its folder under src/ ("platform/Database.h", "modules/widgets/ModuleTile.h"); the
# folder must be one of ALLOW. A header beside the file ("Http.h") is the library's own. A Qt header must be one of
# the allowed modules': <QtWidgets/QWidget> names its module, <QWidget> must lie in one of QT_DIRS.
cmake_minimum_required(VERSION 3.25)

set(violations "")
foreach(file IN LISTS FILES)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)/[^/\"]+\"")
            if(NOT CMAKE_MATCH_1 IN_LIST ALLOW)
                string(APPEND violations "  ${file}: ${line}  (folder ${CMAKE_MATCH_1} lies above this layer)\n")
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
    message(FATAL_ERROR "${LIBRARY} may use only ${ALLOW} and ${QT_MODULES}:\n${violations}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
