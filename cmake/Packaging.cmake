# Install rules and the Debian package. Everything that goes into the package is in the install component
# "clmis"; the package holds that component only, so that a test or demo tool given an install rule elsewhere
# does not slip into it. The layout (docs/deployment.md):
#
#   bin/clmis                          wrapper: chooses the program directory, then starts the launcher
#   libexec/clmis/clmis                the launcher (app/CMakeLists.txt)
#   lib/clmis/libclmis-http.so         the HTTP module the launcher loads for its first download (in the
#                                      multiarch directory of the package's architecture under the prefix
#                                      /usr: lib/x86_64-linux-gnu/clmis, lib/aarch64-linux-gnu/clmis)
#   bin/clmis-settings                 writes and reads the settings file 注册信息.Ini
#   bin/clmis-check-sql                runs the launcher's statements against a SQL Server, for the administrator
#   share/applications/clmis.desktop   menu entry
#   share/icons/hicolor/*/apps/clmis.* icon, SVG and PNG
#   share/man/man1/clmis*.1.gz         a manual page for each command of bin/, made from its --help at build time
#                                      (cmake/ManualPages.cmake)
#   share/doc/clmis/                   README.md, and docs/ with its pictures and measurements, laid out as in the
#                                      source tree so that the links between them work; copyright;
#                                      changelog.Debian.gz and NEWS.Debian.gz from packaging/changelog and
#                                      packaging/NEWS
#                                      (cmake/DebianChangelog.cmake)
#
# The maintainer, the version and the day of the release are settled first: the manual pages and the changelog
# carry them too.
#
# Build the package with scripts/package (a Release tree in build-package/, then cpack).

set(CLMIS_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# The package's Maintainer field, and the signature of the changelog entry a build writes: CLMIS_PACKAGE_MAINTAINER
# as given to CMake, else the environment variable of that name when the tree is configured, else the project's
# maintainers, under the address their commits carry (docs/deployment.md, "Building the package").
set(CLMIS_DEFAULT_PACKAGE_MAINTAINER "Seed 1d418b20 maintainers <maintainers@users.noreply.c-seed-1d418b20.example>")
set(CLMIS_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, \"Name <e-mail>\"; empty: taken from the environment, or the project's")
# A tree configured before kept a placeholder address in the cache; it gives way to the above.
if(CLMIS_PACKAGE_MAINTAINER STREQUAL "澄岚MIS 开发组 <mis-dev@example.org>")
    set_property(CACHE CLMIS_PACKAGE_MAINTAINER PROPERTY VALUE "")
endif()
if(NOT CLMIS_PACKAGE_MAINTAINER STREQUAL "")
    set(CLMIS_MAINTAINER "${CLMIS_PACKAGE_MAINTAINER}")
elseif(NOT "$ENV{CLMIS_PACKAGE_MAINTAINER}" STREQUAL "")
    set(CLMIS_MAINTAINER "$ENV{CLMIS_PACKAGE_MAINTAINER}")
else()
    set(CLMIS_MAINTAINER "${CLMIS_DEFAULT_PACKAGE_MAINTAINER}")
endif()
# deb-control(5): a name, then the address in angle brackets.
if(NOT CLMIS_MAINTAINER MATCHES "^[^<>,\n]*[^<>,\n ] <[^<>@ \n]+@[^<>@ \n]+\\.[^<>@ \n]+>$")
    message(FATAL_ERROR "The package's maintainer \"${CLMIS_MAINTAINER}\" is not \"Name <e-mail>\" "
                        "(CLMIS_PACKAGE_MAINTAINER)")
endif()
set(CLMIS_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package (the part after the version's hyphen)")
# Rising with every commit (cmake/ReleaseVersion.cmake), so that a newer build installs over an older one.
clmis_release_version(CLMIS_PACKAGE_VERSION ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
include(${CMAKE_SOURCE_DIR}/cmake/DebianChangelog.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/ManualPages.cmake)
# The time of the commit built: the changelog entry of the build and the manual pages' date.
clmis_commit_time(CLMIS_RELEASE_TIME ${CMAKE_SOURCE_DIR})
clmis_format_time(CLMIS_RELEASE_DAY ${CLMIS_RELEASE_TIME} +%Y-%m-%d)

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
# The output of the benchmark runs whose figures the documents give.
file(GLOB CLMIS_DOC_MEASUREMENTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/measurements/*.txt)
install(FILES ${CLMIS_DOC_MEASUREMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/measurements COMPONENT clmis)
install(FILES ${CLMIS_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT clmis)

clmis_debian_changelog(CHANGELOG ${CLMIS_PACKAGING_DIR}/changelog NEWS ${CLMIS_PACKAGING_DIR}/NEWS
                       OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging
                       VERSION ${CLMIS_PACKAGE_VERSION}-${CLMIS_PACKAGE_RELEASE} MAINTAINER "${CLMIS_MAINTAINER}"
                       TIME ${CLMIS_RELEASE_TIME} SOURCE_DIR ${CMAKE_SOURCE_DIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/NEWS.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT clmis)

# A manual page for every command the package puts in bin/: the wrapper's is the launcher's, whose --help it passes
# on. Each page names the others and the documents an administrator reads first.
set(CLMIS_COMMANDS clmis clmis-settings clmis-check-sql)
foreach(command IN LISTS CLMIS_COMMANDS)
    set(others ${CLMIS_COMMANDS})
    list(REMOVE_ITEM others ${command})
    list(TRANSFORM others APPEND "(1)")
    clmis_manual_page(PROGRAM ${command} NAME ${command} SEE_ALSO ${others}
                      DOCUMENTS ${CMAKE_INSTALL_FULL_DOCDIR}/README.md ${CMAKE_INSTALL_FULL_DOCDIR}/docs/deployment.md)
endforeach()
get_property(CLMIS_MANUAL_PAGES GLOBAL PROPERTY CLMIS_MANUAL_PAGES)
# Part of every build, so that an install after a plain build finds them.
add_custom_target(clmis-manual-pages ALL DEPENDS ${CLMIS_MANUAL_PAGES})
install(FILES ${CLMIS_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT clmis)

# What the package needs built: scripts/package builds this target instead of the whole tree with its tests.
add_custom_target(clmis-package-contents DEPENDS clmis clmis-http clmis-settings clmis-check-sql)
add_dependencies(clmis-package-contents clmis-manual-pages)

# --- CPack: one Debian package, clmis_‹version›-‹release›_‹arch›.deb ---------------------------------------------

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clmis)
set(CPACK_PACKAGE_VENDOR "澄岚MIS")
set(CPACK_PACKAGE_VERSION ${CLMIS_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${CLMIS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "澄岚MIS launcher: log in and start the MIS module programs")
# The component "clmis" only, in one package.
set(CPACK_COMPONENTS_ALL clmis)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_PACKAGE_NAME clmis)
# CPack takes the machine's architecture; a cross-build (cmake/aarch64-linux-gnu.cmake) names its own, which dpkg
# derives from the target's GNU type.
if(CMAKE_CROSSCOMPILING)
    find_program(CLMIS_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
    execute_process(COMMAND ${CLMIS_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL "")
        message(FATAL_ERROR "dpkg-architecture knows no Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE}")
    endif()
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CLMIS_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CLMIS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The desktop entry point through which the staff of one organisation reach
their MIS: log in with employee number or nickname, pick a post, start the
module programs the post may use and keep them up to date from an HTTP update
server. Production data lives in Microsoft SQL Server, reached through
unixODBC and FreeTDS, or in PostgreSQL, reached through libpq (or through
psqlODBC); an embedded SQLite database serves for demonstrations.
.
The package holds the launcher (started through /usr/bin/clmis, which gives it
a writable program directory), clmis-settings, the administrators' tool for
the settings file and release keys, and clmis-check-sql, which runs the
launcher's statements against a database server. The module programs and the
settings file are the organisation's own: see
/usr/share/doc/clmis/docs/deployment.md.")

# The libraries the programs link are found by dpkg-shlibdeps, with the versions this build needs (the C and C++
# run-time, Qt, libpq, libsodium, libsystemd, libxcb, fontconfig). Declared here is what no program links but the
# launcher needs at run time: the SQL drivers it loads as plug-ins (SQLite, ODBC), the ODBC manager and the FreeTDS
# driver for SQL Server, the CJK font the window asks for, and the trust store against which https update servers
# are checked. scripts/package checks the result against dpkg-shlibdeps once more.
set(CLMIS_QT_MIN 6.4.0)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite (>= ${CLMIS_QT_MIN}), libqt6sql6-odbc (>= ${CLMIS_QT_MIN}), \
unixodbc, tdsodbc, fonts-noto-cjk, ca-certificates")
# PostgreSQL through ODBC (postgresql+odbc://) needs psqlODBC; postgresql:// goes through libpq, which the launcher
# links (libpq5, found by dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# make package_source: the sources without build trees.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.cache/" "/build/" "/build-[^/]*/")

include(CPack)
