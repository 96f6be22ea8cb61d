# Decompresses Unihan's readings and hands them to clmis-pinyin-table, which writes the table (PinyinTable.cmake
# runs this at build time):
#   cmake -DBZIP2=bzip2 -DREADINGS=Unihan_Readings.txt.bz2 -DGENERATOR=clmis-pinyin-table -DOUTPUT=PinyinTable.cpp
#         [-DEMULATOR=qemu-aarch64-static] -P GeneratePinyinTable.cmake
# EMULATOR runs the generator of a cross-build (CMAKE_CROSSCOMPILING_EMULATOR).
# When either step fails, no table is left behind: a file cut short would otherwise give a table with readings
# missing.
cmake_minimum_required(VERSION 3.25)

execute_process(
    COMMAND ${BZIP2} -dc ${READINGS}
    COMMAND ${EMULATOR} ${GENERATOR} ${OUTPUT}
    RESULTS_VARIABLE results
    ERROR_VARIABLE errors)
foreach(result IN LISTS results)
    if(NOT result EQUAL 0)
        file(REMOVE ${OUTPUT})
        message(FATAL_ERROR "The pinyin table could not be made from ${READINGS} (exit codes ${results}):\n${errors}")
    endif()
endforeach()
