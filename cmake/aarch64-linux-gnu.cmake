# Cross-building for arm64 (aarch64-linux-gnu) on an amd64 Debian 12 with Debian's multiarch: the cross compiler of
# crossbuild-essential-arm64, and the arm64 libraries and their development files (qt6-base-dev:arm64 and the
# others, scripts/package --arch arm64) installed beside the machine's own in /usr/lib/aarch64-linux-gnu. No
# system root: the arm64 headers that differ from the machine's own live in the arch's folders, as multiarch lays
# them out.
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Qt's host tools (moc, uic, rcc) are the machine's own, as Debian's arm64 Qt names them (qt6-base-dev-tools is
# Multi-Arch: foreign). The programs the build runs itself (the pinyin table, the manual pages) and the tests run
# under qemu-user (qemu-user-static): CMake puts the emulator in front of each test's command.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads the arm64 .pc files only; PKG_CONFIG_PATH (from the environment) goes before them, for a .pc file
# of one's own.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Qt, cross-compiled, asks where its host tools are installed.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

find_program(CLMIS_QEMU_AARCH64 qemu-aarch64-static DOC "qemu-user for arm64, which runs the arm64 programs here")
if(CLMIS_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CLMIS_QEMU_AARCH64})
endif()
