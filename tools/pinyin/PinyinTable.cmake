# The table of Mandarin readings behind the search by pinyin (src/modules/Pinyin.h), generated at build time from
# Unihan_Readings.txt of the Debian package unicode-data by clmis-pinyin-table (tools/pinyin/main.cpp). Included by
# src/CMakeLists.txt, whose clmis_modules compiles CLMIS_PINYIN_TABLE.
set(CLMIS_UNIHAN_READINGS /usr/share/unicode/Unihan_Readings.txt.bz2
    CACHE FILEPATH "Unihan_Readings.txt.bz2 of the Unicode Character Database (Debian package unicode-data)")
if(NOT EXISTS ${CLMIS_UNIHAN_READINGS})
    message(FATAL_ERROR "The pinyin of the module search is made from Unihan's readings, and "
                        "${CLMIS_UNIHAN_READINGS} is missing. Install the Debian package unicode-data "
                        "(apt-get install unicode-data), or set CLMIS_UNIHAN_READINGS to the file.")
endif()
find_program(CLMIS_BZIP2 bzip2 DOC "bzip2, which decompresses Unihan's readings for the pinyin table")
if(NOT CLMIS_BZIP2)
    message(FATAL_ERROR "bzip2 is missing; it decompresses ${CLMIS_UNIHAN_READINGS} for the pinyin table. "
                        "Install the Debian package bzip2 (apt-get install bzip2).")
endif()

add_executable(clmis-pinyin-table ${CMAKE_SOURCE_DIR}/tools/pinyin/main.cpp)
target_link_libraries(clmis-pinyin-table PRIVATE clmis_options)

set(CLMIS_PINYIN_TABLE ${CMAKE_CURRENT_BINARY_DIR}/PinyinTable.cpp)
add_custom_command(OUTPUT ${CLMIS_PINYIN_TABLE}
    COMMAND ${CMAKE_COMMAND} -DBZIP2=${CLMIS_BZIP2} -DREADINGS=${CLMIS_UNIHAN_READINGS}
            -DGENERATOR=$<TARGET_FILE:clmis-pinyin-table> -DOUTPUT=${CLMIS_PINYIN_TABLE}
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -P ${CMAKE_SOURCE_DIR}/tools/pinyin/GeneratePinyinTable.cmake
    DEPENDS clmis-pinyin-table ${CLMIS_UNIHAN_READINGS} ${CMAKE_SOURCE_DIR}/tools/pinyin/GeneratePinyinTable.cmake
    COMMENT "Generating the pinyin table from ${CLMIS_UNIHAN_READINGS}"
    VERBATIM)
