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
    # Nothing that Qt 6.4 has already deprecated.
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
)
target_compile_options(clmis_options INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual)
# Warnings are errors in CI (CI=true when the tree is first configured), and wherever CLMIS_WERROR is set.
if("$ENV{CI}" STREQUAL "true")
    set(clmis_werror_default ON)
else()
    set(clmis_werror_default OFF)
endif()
option(CLMIS_WERROR "Treat compiler warnings as errors" ${clmis_werror_default})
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
