# Install rules and the Debian package. Everything that goes into the package is in the install component
# "clmis"; the package holds that component only, so that a test or demo tool given an install rule elsewhere
# does not slip into it. The layout (docs/deployment.md):
#
#   bin/clmis                          wrapper: chooses the program directory, then starts the launcher
#   libexec/clmis/clmis                the launcher (app/CMakeLists.txt)
#   lib/clmis/libclmis-http.so         the HTTP module the launcher loads for its first download (in the
#                                      multiarch directory, lib/x86_64-linux-gnu/clmis, under the prefix /usr)
#   bin/clmis-settings                 writes and reads the settings file 注册信息.Ini
#   bin/clmis-check-sql                runs the launcher's statements against a SQL Server, for the administrator
#   share/applications/clmis.desktop   menu entry
#   share/icons/hicolor/*/apps/clmis.* icon, SVG and PNG
#   share/doc/clmis/                   README.md, and docs/ with its pictures, laid out as in the source tree so
#                                      that the links between them work
#
# Build the package with scripts/package (a Release tree in build-package/, then cpack).

set(CLMIS_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# The wrapper finds the launcher relative to its own place, so an install below DESTDIR or another prefix works too.
file(RELATIVE_PATH CLMIS_WRAPPER_TO_LAUNCHER ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/clmis/clmis)
configure_file(${CLMIS_PACKAGING_DIR}/clmis.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/clmis @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/packaging/clmis DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT clmis)

# The launcher loads the HTTP module (src/CMakeLists.txt) by its file name, found along its RUNPATH: a path relative
# to the launcher's own place, for the same reason as the wrapper's.
file(RELATIVE_PATH CLMIS_LAUNCHER_TO_HTTP_MODULE ${CMAKE_INSTALL_FULL_LIBEXECDIR}/clmis
     ${CMAKE_INSTALL_FULL_LIBDIR}/clmis)
set_target_properties(clmis PROPERTIES INSTALL_RPATH "$ORIGIN/${CLMIS_LAUNCHER_TO_HTTP_MODULE}")
install(TARGETS clmis-http LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/clmis COMPONENT clmis)

# tools/CMakeLists.txt defines the target; its install rule lives here with the rest of the package.
install(TARGETS clmis-settings clmis-check-sql RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT clmis)

install(FILES ${CLMIS_PACKAGING_DIR}/clmis.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT clmis)
install(FILES ${CLMIS_PACKAGING_DIR}/icons/clmis.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT clmis)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
    install(FILES ${CLMIS_PACKAGING_DIR}/icons/png/clmis-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME clmis.png COMPONENT clmis)
endforeach()

file(GLOB CLMIS_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
file(GLOB CLMIS_DOC_IMAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/images/*.png)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT clmis)
install(FILES ${CLMIS_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT clmis)
install(FILES ${CLMIS_DOC_IMAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/images COMPONENT clmis)
install(FILES ${CLMIS_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT clmis)

# What the package needs built: scripts/package builds this target instead of the whole tree with its tests.
add_custom_target(clmis-package-contents DEPENDS clmis clmis-http clmis-settings clmis-check-sql)

# --- CPack: one Debian package, clmis_‹version›-‹release›_‹arch›.deb ---------------------------------------------

set(CLMIS_PACKAGE_MAINTAINER "澄岚MIS 开发组 <mis-dev@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <e-mail>")
set(CLMIS_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package (the part after the version's hyphen)")

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clmis)
set(CPACK_PACKAGE_VENDOR "澄岚MIS")
# Rising with every commit (cmake/ReleaseVersion.cmake), so that a newer build installs over an older one.
clmis_release_version(CLMIS_PACKAGE_VERSION ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
set(CPACK_PACKAGE_VERSION ${CLMIS_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${CLMIS_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "澄岚MIS launcher: log in and start the MIS module programs")
# The component "clmis" only, in one package.
set(CPACK_COMPONENTS_ALL clmis)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_PACKAGE_NAME clmis)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CLMIS_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CLMIS_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The desktop entry point through which the staff of one organisation reach
their MIS: log in with employee number or nickname, pick a post, start the
module programs the post may use and keep them up to date from an HTTP update
server. Production data lives in SQL Server, reached through unixODBC and
FreeTDS; an embedded SQLite database serves for demonstrations.
.
The package holds the launcher (started through /usr/bin/clmis, which gives it
a writable program directory), clmis-settings, the administrators' tool for
the settings file and release keys, and clmis-check-sql, which runs the
launcher's statements against a server. The module programs and the settings file are the
organisation's own: see /usr/share/doc/clmis/deployment.md.")

# The libraries the programs link are found by dpkg-shlibdeps, with the versions this build needs (the C and C++
# run-time, Qt, libsodium, libsystemd, libxcb, fontconfig). Declared here is what no program links but the launcher
# needs at run time: the SQL drivers it loads as plug-ins (SQLite, ODBC, PostgreSQL), the ODBC manager and the FreeTDS driver
# for SQL Server, the CJK font the window asks for, and the trust store against which https update servers are
# checked. scripts/package checks the result against dpkg-shlibdeps once more.
set(CLMIS_QT_MIN 6.4.0)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite (>= ${CLMIS_QT_MIN}), libqt6sql6-odbc (>= ${CLMIS_QT_MIN}), \
unixodbc, tdsodbc, fonts-noto-cjk, ca-certificates")
# PostgreSQL through ODBC (postgresql+odbc://) needs psqlODBC; postgresql:// goes through libpq, which is linked.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# make package_source: the sources without build trees.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.cache/" "/build/" "/build-[^/]*/")

include(CPack)
