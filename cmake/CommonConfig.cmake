# Compiler settings shared by every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(clmis_options INTERFACE)
target_compile_definitions(clmis_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS
)
target_compile_options(clmis_options INTERFACE -Wall -Wextra -Wpedantic)
if(CLMIS_WERROR)
    target_compile_options(clmis_options INTERFACE -Werror)
endif()

# A build for the test command's second pass: AddressSanitizer and UndefinedBehaviorSanitizer on every target of the
# project (each links clmis_options). Undefined behaviour stops the program, as a memory fault does.
option(CLMIS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(CLMIS_SANITIZE)
    set(CLMIS_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_compile_options(clmis_options INTERFACE ${CLMIS_SANITIZE_FLAGS})
    target_link_options(clmis_options INTERFACE ${CLMIS_SANITIZE_FLAGS})
endif()
