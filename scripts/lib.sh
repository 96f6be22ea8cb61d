# shellcheck shell=bash disable=SC2034 # the package lists are used by the scripts that source this file
# Shared helpers for scripts/test, scripts/demo and bench/startup. Source it; do not run it.
#
#   ROOT               the repository root (found from this file's place)
#   BUILD_DIR          the CMake build directory, "$ROOT/build" unless set
#   SANITIZE_BUILD_DIR the sanitizer pass's build directory, "$BUILD_DIR-asan" unless set
#   FUZZ_BUILD_DIR     the fuzz targets' build directory, "$BUILD_DIR-fuzz" unless set
#   BUILD_TYPE         CMake build type for a first configure, RelWithDebInfo unless set
#
# The PostgreSQL server of the tests: start_test_postgres DIR makes a throw-away cluster in DIR, serves it on
# 127.0.0.1 and exports what the tests need to reach it:
#   CLMIS_TEST_PG_HOST          127.0.0.1
#   CLMIS_TEST_PG_PORT          the TCP port it listens on (the first free one from 55432 up)
#   CLMIS_TEST_PG_USER          clmis, the login role of the tests (LOGIN CREATEDB, password over TCP only)
#   CLMIS_TEST_PG_PASSWORD      its password, made anew for every server
#   CLMIS_TEST_PG_LAUNCHER_USER clmis_launcher, a login role with no rights of its own (LOGIN only, password over TCP
#                               only): a test grants it what `clmis-check-sql --grants postgresql` prints, in a
#                               database of its own, and runs the launcher's statements as it
#   CLMIS_TEST_PG_LAUNCHER_PASSWORD  its password, made anew for every server
#   CLMIS_TEST_PG_TEMPLATE      clmis_template, a database owned by clmis and holding db/schema-pg.sql and
#                               db/demo-data.sql; a test copies it (CREATE DATABASE … TEMPLATE clmis_template) and
#                               works on the copy. The copy fails while any session is connected to clmis_template.
#   CLMIS_TEST_PG_DIR           DIR: the cluster (DIR/data), its log (DIR/server.log), its socket (DIR/run)
#   CLMIS_TEST_PG_BIN           the folder of PostgreSQL's programs (pg_ctl, psql, createdb, …)
#   CLMIS_TEST_PG_ODBC_DRIVER   the name of psqlODBC's Unicode driver in odbcinst.ini
#   CLMIS_TEST_PG_CA            the authority of the server's certificate (the server encrypts when asked)
#   CLMIS_TEST_PGBOUNCER_PORT   the port of a pgbouncer in front of it (Debian's, transaction pooling, its default
#                               settings otherwise), which the tests labelled pooler reach the server through
# stop_test_postgres stops it and removes DIR, restart_test_postgres restarts it on the same port, and
# test_postgres_ctl (behind tests/support/pg-control.sh) starts, stops or restarts it from another process.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
# Without a trailing slash, so that the other two lie beside it ("build/" gives build-asan, not build/-asan).
while [[ "$BUILD_DIR" == ?*/ ]]; do BUILD_DIR="${BUILD_DIR%/}"; done
# One setting moves all three trees, so that two runs with different BUILD_DIRs never share one.
SANITIZE_BUILD_DIR="${SANITIZE_BUILD_DIR:-$BUILD_DIR-asan}"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-$BUILD_DIR-fuzz}"

# unicode-data holds Unihan's readings, from which the build makes the pinyin table of the module search; bzip2
# decompresses them. libssl-dev: the tests' stand-in for a SQL Server speaks TLS through OpenSSL.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-odbc
                unixodbc tdsodbc libxcb1-dev libfontconfig-dev fonts-noto-cjk libsodium-dev libsystemd-dev
                libpq-dev unicode-data bzip2 libssl-dev)
# A virtual X display with a window manager, and the X tools the scripts call: xset (x11-xserver-utils) asks
# whether $DISPLAY answers, xprop (x11-utils) waits until the window manager owns the screen.
X11_PACKAGES=(xvfb xauth openbox x11-xserver-utils x11-utils)
# A screen reader's view for the tests that need one (tests/support/with-screen-reader.sh): a D-Bus session
# (dbus-run-session), the accessibility bus and registry, and Python's D-Bus and GLib bindings for the listener.
SCREEN_READER_PACKAGES=(dbus-daemon at-spi2-core python3-dbus python3-gi)
# A Wayland desktop without a screen for the tests labelled wayland (run_wayland_session, which draws it on Xvfb):
# weston with XWayland, and Qt's Wayland platform, which the launcher is to leave aside where an X display is named.
WAYLAND_PACKAGES=(weston xwayland qt6-wayland)
# clang builds the libFuzzer targets (fuzz/). Debian 12's clang is 14, whose libFuzzer and sanitizer runtimes are
# only recommended by it (and apt here installs no recommendations); llvm-14 holds the llvm-symbolizer that turns
# the addresses in a sanitizer's report into files and lines. openssl makes the https tests' certificates.
CLANG_VERSION=14
FUZZ_PACKAGES=(clang "libclang-rt-$CLANG_VERSION-dev" "llvm-$CLANG_VERSION")
SANITIZER_SYMBOLIZER="/usr/lib/llvm-$CLANG_VERSION/bin/llvm-symbolizer"
# clang-format of the same release checks the formatting of what a change touches (.clang-format at the root).
CLANG_FORMAT="clang-format-$CLANG_VERSION"
# The PostgreSQL server the tests run against (start_test_postgres; Debian 12's is version 15, with psql) and the
# PostgreSQL ODBC driver (psqlODBC, which registers "PostgreSQL Unicode" and "PostgreSQL ANSI" in
# /etc/odbcinst.ini), and the connection pooler the tests labelled pooler go through; libpq itself comes with
# libpq-dev.
PG_PACKAGES=(postgresql odbc-postgresql pgbouncer)
# What scripts/package needs beside the build: dpkg-shlibdeps (dpkg-dev) and file find the run-time libraries' least
# versions for the package's Depends, and lintian checks the package as Debian's tools would.
PACKAGE_PACKAGES=(dpkg-dev file lintian)
# The arm64 package and its tests (scripts/package --arch arm64, the test command's arm64 pass): a cross-build with
# Debian's multiarch, the arm64 libraries installed beside the machine's own. The cross compiler; the arm64
# development files of what the programs and the tests link (libpq aside: prepare_arm64); the SQL drivers and the
# FreeTDS driver the tests load (Qt's offscreen platform comes with qt6-base-dev).
ARM64_PACKAGES=(crossbuild-essential-arm64 qt6-base-dev:arm64 libqt6sql6-sqlite:arm64
                libqt6sql6-odbc:arm64 libsodium-dev:arm64 libsystemd-dev:arm64 libpq5:arm64 libxcb1-dev:arm64
                libfontconfig-dev:arm64 libssl-dev:arm64 tdsodbc:arm64)
ARM64_TOOLCHAIN="$ROOT/cmake/aarch64-linux-gnu.cmake"
# qemu-user (package qemu-user-static), which runs the arm64 programs and tests here, from QEMU 8.0 on: before it,
# qemu-user refuses the clone with CLONE_PIDFD with which Qt starts every process once the kernel offers pidfds, so
# that no arm64 Qt program could start another. Debian 12 has 7.2; bookworm-backports has a later one
# (_ensure_qemu_user).
QEMU_USER_LEAST_VERSION=1:8.0
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" "${X11_PACKAGES[@]}" "${SCREEN_READER_PACKAGES[@]}" "${WAYLAND_PACKAGES[@]}"
               "${FUZZ_PACKAGES[@]}"
               "${PG_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" openssl "$CLANG_FORMAT")
DEMO_PACKAGES=("${BUILD_PACKAGES[@]}" "${X11_PACKAGES[@]}")
# bench/download fetches the same file with curl to compare the launcher's download against it.
BENCH_PACKAGES=("${BUILD_PACKAGES[@]}" curl)

# The screen of every headless session; the launcher's window fits well inside it.
HEADLESS_SCREEN="1280x800x24"

_apt_updated=0

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# ensure_packages PKG...: installs with apt only the packages that are not installed yet.
# When everything is there, apt is not touched at all (no update, no root needed).
ensure_packages() {
    local pkg missing=()
    for pkg in "$@"; do
        _package_installed "$pkg" || missing+=("$pkg")
    done
    ((${#missing[@]})) || return 0

    if ((EUID != 0)); then
        die "these packages are missing and installing them needs root: ${missing[*]}"
    fi
    _apt_install "${missing[@]}"
}

# _apt_install ARG...: apt-get install ARG... (packages, and options such as -t RELEASE) as root, without the
# recommended packages, the package lists fetched first once a run. apt's output (well over a thousand lines on a
# fresh machine) goes to a log of its own; only its end is shown, when it fails. The log stays, for a look at what
# was installed.
_apt_install() {
    local log
    log="$(mktemp --suffix=.log "${TMPDIR:-/tmp}/clmis-apt.XXXXXX")" || die "cannot create a log file for apt"
    say "installing $* (apt's output: $log)"
    if ((!_apt_updated)); then
        apt-get update >>"$log" 2>&1 || apt_failed "$log" "apt-get update failed"
        _apt_updated=1
    fi
    # Another apt run (an unattended upgrade, say) holds the lock for a while: wait for it rather than fail.
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 \
        "$@" >>"$log" 2>&1 || apt_failed "$log" "apt-get install failed for: $*"
}

# _package_installed PACKAGE: whether PACKAGE is installed. A name without an architecture (":arm64") means the
# machine's own, as for apt, or a package for all architectures; with multiarch a library may be installed for arm64
# as well, and dpkg-query then answers for both.
_package_installed() {
    local pkg="$1" status
    if [[ "$pkg" == *:* ]]; then
        status="$(dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null)"
    else
        status="$(dpkg-query -W -f='${Status}\n' "$pkg:$(dpkg --print-architecture)" 2>/dev/null)" ||
            status="$(dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null)"
    fi
    [[ "$status" == "install ok installed" ]]
}

# installed_version PACKAGE: the installed version of PACKAGE, for this machine's architecture where the package is
# one of an architecture ('?' when it is not installed). Where multiarch has installed a library for arm64 too, a plain
# dpkg-query would print both versions run together.
installed_version() {
    local version
    version="$(dpkg-query -W -f='${Version}\n' "$1:$(dpkg --print-architecture)" 2>/dev/null | head -n 1)"
    [[ -n "$version" ]] || version="$(dpkg-query -W -f='${Version}\n' "$1" 2>/dev/null | head -n 1)"
    printf '%s\n' "${version:-?}"
}

# apt_failed LOG MESSAGE: shows the end of apt's log and stops.
apt_failed() {
    say "the end of $1:"
    tail -n 25 "$1" >&2
    die "$2 (all of its output: $1)"
}

# build_project [TARGET...]: configures "$BUILD_DIR" the first time (Ninja, BUILD_TYPE), then builds the given
# targets, or everything when none is given.
# shellcheck disable=SC2120 # called without arguments too: then it builds everything
build_project() {
    local targets=()
    (($#)) && targets=(--target "$@")
    # build.ninja rather than CMakeCache.txt: a configure that failed half-way leaves a cache but no build file.
    if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
        say "configuring $BUILD_DIR (${BUILD_TYPE:-RelWithDebInfo})"
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ||
            die "cmake configure failed in $BUILD_DIR"
    fi
    say "building $BUILD_DIR"
    cmake --build "$BUILD_DIR" -j2 "${targets[@]}" || die "build failed in $BUILD_DIR"
}

# build_tree DIR CMAKE_ARGS...: configures DIR from SOURCE_DIR (the repository root unless set) with Ninja and the
# given arguments the first time, or again when the cache holds a project option (-DCLMIS_...=VALUE) with another
# value; then builds it.
build_tree() {
    local dir="${1:?build_tree: missing directory}" arg name cached reconfigure=0
    shift
    if [[ ! -f "$dir/build.ninja" ]]; then
        reconfigure=1
    else
        for arg in "$@"; do
            [[ "$arg" == -DCLMIS_*=* ]] || continue
            name="${arg#-D}"
            name="${name%%=*}"
            # The cache holds it as NAME:TYPE=VALUE.
            cached="$(sed -n "s/^$name:[A-Z]*=//p" "$dir/CMakeCache.txt" 2>/dev/null)"
            [[ "$cached" == "${arg#*=}" ]] || reconfigure=1
        done
    fi
    if ((reconfigure)); then
        say "configuring $dir"
        cmake -S "${SOURCE_DIR:-$ROOT}" -B "$dir" -G Ninja "$@" || die "cmake configure failed in $dir"
    fi
    say "building $dir"
    cmake --build "$dir" -j2 || die "build failed in $dir"
}

# check_formatting: the C++ files changed against CLMIS_FORMAT_BASE (the commit before HEAD unless set; uncommitted
# changes count too) must be as clang-format writes them, except the sources in third_party/, kept as their authors
# wrote them. The rest of the tree is left as it is: it is not all in that form, and a change should not have to
# reformat what it does not touch. Without git, or without the base
# commit (a shallow clone), there is nothing to compare with, and the check says so and passes. Returns 1 when a
# file is not formatted; clang-format then names the places.
check_formatting() {
    local base="${CLMIS_FORMAT_BASE:-HEAD~1}" file files=()
    if ! command -v git >/dev/null 2>&1 || ! git -C "$ROOT" rev-parse -q --verify "$base^{commit}" >/dev/null 2>&1; then
        say "formatting: no git history to compare with ($base), nothing checked"
        return 0
    fi
    while IFS= read -r -d '' file; do
        [[ -f "$ROOT/$file" ]] && files+=("$ROOT/$file")
    done < <(git -C "$ROOT" diff -z --name-only --diff-filter=d "$base" -- '*.cpp' '*.h' ':!third_party')
    if ((${#files[@]} == 0)); then
        say "formatting: no C++ file changed since $base"
        return 0
    fi
    say "formatting: ${#files[@]} C++ file(s) changed since $base"
    "$CLANG_FORMAT" --dry-run --Werror "${files[@]}"
}

# run_test_suite DIR: runs every test of the build tree DIR, as scripts/test does: the tests labelled neither x11
# nor wayland on the offscreen platform, then (when there are any) those labelled x11 in a virtual X session and
# those labelled wayland in a Wayland session. Returns 1 when a test failed.
run_test_suite() {
    local dir="${1:?run_test_suite: missing build directory}" status=0 x11_tests wayland_tests
    say "tests (offscreen) in $dir"
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j2 -LE '^(x11|wayland)$' --no-tests=error ||
        status=1

    # Only when there are such tests, so that the run ends with a test summary rather than an empty listing.
    x11_tests="$(ctest --test-dir "$dir" -N -L x11)"
    if grep -q 'Test *#' <<<"$x11_tests"; then
        say "tests labelled x11 (virtual X display) in $dir"
        run_headless env QT_QPA_PLATFORM=xcb \
            ctest --test-dir "$dir" --output-on-failure -j2 -L x11 --no-tests=ignore || status=1
    fi
    wayland_tests="$(ctest --test-dir "$dir" -N -L '^wayland$')"
    if grep -q 'Test *#' <<<"$wayland_tests"; then
        say "tests labelled wayland (Wayland session: weston with XWayland, on Xvfb) in $dir"
        run_wayland_session ctest --test-dir "$dir" --output-on-failure -L '^wayland$' --no-tests=ignore || status=1
    fi
    return "$status"
}

# The libFuzzer targets (fuzz/CMakeLists.txt), and the leak suppressions of the sanitizer pass (built into the fuzz
# targets as well).
FUZZ_TARGETS=(base64decode decodetext settingsfile tilewrap)
SANITIZER_SUPPRESSIONS="$ROOT/tests/sanitizer/lsan.supp"

# build_fuzz_targets: configures (with clang) and builds "$FUZZ_BUILD_DIR" from fuzz/. The symbolizer is named
# here too, so that a tree configured before llvm was installed is configured again and finds it.
build_fuzz_targets() {
    command -v clang++ >/dev/null || die "clang++ is missing (package clang)"
    SOURCE_DIR="$ROOT/fuzz" build_tree "$FUZZ_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCLMIS_FUZZ=ON -DCLMIS_LLVM_SYMBOLIZER="$SANITIZER_SYMBOLIZER"
}

# run_fuzz_target TARGET LIBFUZZER_ARGS...: runs fuzz-TARGET from "$FUZZ_BUILD_DIR" as a replay by hand runs it:
# with the sanitizer options built into the target (fuzz/SanitizerDefaults.cpp.in) and none from the environment,
# so that every run shows that they suffice. Returns its exit code.
run_fuzz_target() {
    local target="${1:?run_fuzz_target: missing target}"
    shift
    env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS -u ASAN_SYMBOLIZER_PATH "$FUZZ_BUILD_DIR/fuzz-$target" "$@"
}

# Settings of the demo: the embedded database beside the program, the demo login, a local update server; and the
# line "更新公钥=…" given as the argument (layout_demo makes the key the demo's releases are signed with).
demo_settings_text() {
    cat <<'TEXT'
服务器=demo.db
登录名=demo
密码=demo
数据库=澄岚MIS
HTTP=http://127.0.0.1:8765
单位名称=澄岚示范单位
TEXT
    [[ -z "${1:-}" ]] || printf '%s\n' "$1"
}

# layout_demo DIR: a program directory as the launcher expects it: the program, its settings file and
# the demo database. Every file is made in a staging folder inside DIR and renamed into place, so a
# tool that fails leaves the files that were there before untouched and nothing half-written.
layout_demo() {
    local dir="${1:?layout_demo: missing directory}"
    local bin="$BUILD_DIR/bin" stage
    local demodb_args=()
    [[ "${DEMO_PROTECTED:-0}" == 1 ]] && demodb_args+=(--protected)
    # The update server offers copies of clmis-module: the version rows record that file's size.
    demodb_args+=(--release-file "$bin/clmis-module")

    mkdir -p "$dir" || die "cannot create $dir"
    stage="$(mktemp -d "$dir/.layout.XXXXXX")" || die "cannot create a staging folder in $dir"

    if ! cp "$bin/clmis" "$stage/澄岚MIS.EXE"; then
        rm -rf "$stage"; die "cannot copy $bin/clmis"
    fi
    if ! "$bin/clmis-demodb" "${demodb_args[@]}" "$stage/demo.db"; then
        rm -rf "$stage"; die "clmis-demodb failed; $dir/demo.db left as it was"
    fi
    # The demo's releases are signed with a key of this layout's own; its secret half is gone once they are signed.
    local key_line
    if ! key_line="$("$bin/clmis-settings" generate-release-key "$stage/.release.key" 2>/dev/null)"; then
        rm -rf "$stage"; die "clmis-settings generate-release-key failed; $dir left as it was"
    fi
    if ! demo_settings_text "$key_line" | "$bin/clmis-settings" encode >"$stage/注册信息.Ini"; then
        rm -rf "$stage"; die "clmis-settings encode failed; $dir/注册信息.Ini left as it was"
    fi
    if ! layout_demo_modules "$stage" "$stage/.release.key"; then
        rm -rf "$stage"; die "cannot lay out the module programs in $dir"
    fi
    rm -f "$stage/.release.key"

    # A folder replaces the folder of the same name whole: the old one is moved aside first, then removed.
    local f name
    for f in "$stage"/* ; do
        name="$(basename "$f")"
        if [[ -d "$f" && -e "$dir/$name" ]]; then
            mv -f "$dir/$name" "$stage/.old-$name" || { rm -rf "$stage"; die "cannot replace $dir/$name"; }
            if ! mv -f "$f" "$dir/"; then
                mv -f "$stage/.old-$name" "$dir/$name"
                rm -rf "$stage"; die "cannot move $name into $dir"
            fi
            continue
        fi
        mv -f "$f" "$dir/" || { rm -rf "$stage"; die "cannot move $name into $dir"; }
    done
    # Module programs the demo must not hold (a download in an earlier run may have put them there).
    for name in "${DEMO_MODULES_WITHOUT_FILE[@]}"; do
        rm -f "$dir/$name.EXE"
    done
    rm -rf "$stage"
    if [[ "${DEMO_PROTECTED:-0}" == 1 ]]; then
        say "demo laid out in $dir (protected passwords)"
    else
        say "demo laid out in $dir"
    fi
}

# The demo's top-level modules, as docs/demo-data.md lists them: those whose program file lies in the demo
# directory, and those without one (车辆管理 has a version row and is offered for download; the other two give
# no tile).
DEMO_MODULES_WITH_FILE=(行政办公 人力资源 财务管理 预算管理 报销管理 合同管理 物资管理 资产管理 档案管理 客户管理
                        销售管理 采购管理 库存管理 考勤管理 薪酬管理 绩效考核 培训管理 会议管理 质量管理 投诉处理
                        统计报表 系统维护)
DEMO_MODULES_WITHOUT_FILE=(车辆管理 项目管理 工程管理)
# The FtpFilename of every module whose version row is newer than its file (or whose file is missing).
DEMO_UPDATE_FILES=(ysgl_v2.exe htgl_v2.exe zlgl_v2.exe xcgl_v2.exe clgl.exe)

# layout_demo_modules DIR [KEY]: the module programs (‹module name›.EXE, copies of clmis-module, which titles its
# window with its own file name) that the tiles start, and DIR/update-server, the update server's root, with the
# newer program files under their FtpFilename, each signed with KEY (‹FtpFilename›.sig beside it) when given, for the
# ApplicationName and Version of its version row in DIR/demo.db. Called by layout_demo with its staging folder;
# whatever is put here lands beside the launcher.
layout_demo_modules() {
    local dir="${1:?layout_demo_modules: missing directory}" key="${2:-}"
    local module="$BUILD_DIR/bin/clmis-module" name releases="" row application version
    [[ -f "$module" ]] || { printf 'error: %s is missing\n' "$module" >&2; return 1; }

    for name in "${DEMO_MODULES_WITH_FILE[@]}"; do
        cp "$module" "$dir/$name.EXE" || return 1
    done
    mkdir -p "$dir/update-server" || return 1
    if [[ -n "$key" ]]; then
        # FtpFilename, ApplicationName and Version of each version row, separated by tabs.
        releases="$("$BUILD_DIR/bin/clmis-demodb" --releases "$dir/demo.db")" || return 1
    fi
    for name in "${DEMO_UPDATE_FILES[@]}"; do
        cp "$module" "$dir/update-server/$name" || return 1
        [[ -n "$key" ]] || continue
        row="$(awk -F '\t' -v file="$name" '$1 == file { print; exit }' <<<"$releases")"
        if [[ -z "$row" ]]; then
            printf 'error: no version row in %s offers %s\n' "$dir/demo.db" "$name" >&2
            return 1
        fi
        IFS=$'\t' read -r _ application version <<<"$row"
        "$BUILD_DIR/bin/clmis-settings" sign-release "$key" "$dir/update-server/$name" "$application" "$version" \
            2>/dev/null || return 1
    done
}

# run_headless CMD...: runs CMD inside a fresh virtual X display with openbox as window manager,
# and returns CMD's exit code. The window manager is stopped when CMD ends.
run_headless() {
    # A runtime directory of its own: a launcher or driver started here is the only one of its session, and never
    # hands over to a launcher the user has open (nor to one of a run beside it).
    local runtime rc=0
    runtime="$(mktemp -d "${TMPDIR:-/tmp}/clmis-runtime.XXXXXX")" || die "cannot create a runtime directory"
    # shellcheck disable=SC2016 # expanded by the inner shell
    XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 $HEADLESS_SCREEN" bash -c '
        openbox >/dev/null 2>&1 &
        wm=$!
        # Wait (briefly) until openbox owns the screen, so the first window is already managed.
        if command -v xprop >/dev/null 2>&1; then
            for _ in $(seq 50); do
                xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
                sleep 0.1
            done
        else
            sleep 0.5
        fi
        "$@"
        rc=$?
        kill "$wm" 2>/dev/null
        wait "$wm" 2>/dev/null
        exit "$rc"
    ' run_headless "$@" || rc=$?
    rm -rf "$runtime"
    return "$rc"
}

# run_wayland_session CMD...: runs CMD in a Wayland desktop session of its own, as a user's would be: weston with
# XWayland, its socket in a runtime directory of the session's own, and in CMD's environment WAYLAND_DISPLAY (the
# socket's whole path: the tests have runtime directories of their own), DISPLAY (XWayland's), XDG_RUNTIME_DIR and
# XDG_SESSION_TYPE=wayland, QT_QPA_PLATFORM unset. weston draws into a window on a virtual X display (its x11
# backend under Xvfb) rather than on its headless backend: the headless one has no seat, so it never activates a
# window and nothing can come to the front; the x11 one takes the virtual display's keyboard and pointer as its
# seat, and no input ever arrives. weston names XWayland's display in its log and starts XWayland at the first X
# client; CMD runs once XWayland answers and weston's window manager owns its screen. Returns CMD's exit code, 1 when
# the session does not come up (with the end of weston's log).
run_wayland_session() {
    local runtime rc=0
    runtime="$(mktemp -d "${TMPDIR:-/tmp}/clmis-wayland.XXXXXX")" || die "cannot create a runtime directory"
    # XWayland's socket lies in /tmp/.X11-unix, which an X server makes; without it weston offers no X display.
    [[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null
    # shellcheck disable=SC2016 # expanded by the inner shell
    xvfb-run -a -s "-screen 0 $HEADLESS_SCREEN" bash -c '
        runtime="$1" width="$2" height="$3"
        shift 3
        log="$runtime/weston.log"
        XDG_RUNTIME_DIR="$runtime" weston --backend=x11-backend.so --use-pixman --xwayland --socket=wayland-clmis \
            --width="$width" --height="$height" --idle-time=0 --log="$log" </dev/null >/dev/null 2>&1 &
        weston=$!
        display=""
        for _ in $(seq 100); do
            display="$(sed -n "s/.*xserver listening on display \(:[0-9][0-9]*\).*/\1/p" "$log" 2>/dev/null | head -n 1)"
            [[ -n "$display" && -S "$runtime/wayland-clmis" ]] && break
            kill -0 "$weston" 2>/dev/null || break
            sleep 0.1
        done
        if [[ -z "$display" ]]; then
            printf "==> weston did not come up with XWayland; the end of its log (%s):\n" "$log" >&2
            tail -n 25 "$log" >&2
            kill "$weston" 2>/dev/null
            exit 1
        fi
        # The first X client starts XWayland; weston'"'"'s window manager then names its check window.
        for _ in $(seq 100); do
            DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            sleep 0.1
        done
        env -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$runtime/wayland-clmis" \
            DISPLAY="$display" XDG_SESSION_TYPE=wayland "$@"
        rc=$?
        kill "$weston" 2>/dev/null
        wait "$weston" 2>/dev/null
        exit "$rc"
    ' run_wayland_session "$runtime" "${HEADLESS_SCREEN%%x*}" "$(cut -d x -f 2 <<<"$HEADLESS_SCREEN")" "$@" || rc=$?
    rm -rf "$runtime"
    return "$rc"
}

# --- the PostgreSQL server of the tests ------------------------------------------------------------------------------
# A cluster of its own in a folder of its own, thrown away after the run: fsync off, listening on 127.0.0.1 only. It
# runs as an unprivileged user: the one who runs the script, or, for root (as in CI), the system user
# TEST_PG_OS_USER, made when missing; the folder belongs to that user. The cluster's superuser (TEST_PG_SUPERUSER)
# logs in without a password, only over the socket in DIR/run, which no other user can reach; the tests log in as
# clmis (or as clmis_launcher, the launcher's login with the least rights) over TCP with a password (scram-sha-256).
TEST_PG_OS_USER=clmis-pg
TEST_PG_SUPERUSER=postgres
TEST_PG_FIRST_PORT=55432
# The folder of the server this shell started (stop_test_postgres removes it), and the file that marks a folder as
# one start_test_postgres made its own: only such a folder is ever removed.
_test_pg_dir=""
_TEST_PG_MARK=.clmis-test-postgres

# test_postgres_bin: prints the folder of the programs of the newest PostgreSQL installed
# (/usr/lib/postgresql/VERSION/bin); returns 1 when there is none.
test_postgres_bin() {
    local pg_ctl
    pg_ctl="$(printf '%s\n' /usr/lib/postgresql/*/bin/pg_ctl | sort -V | tail -n 1)"
    [[ -x "$pg_ctl" && -x "${pg_ctl%/*}/initdb" && -x "${pg_ctl%/*}/psql" ]] || return 1
    printf '%s\n' "${pg_ctl%/*}"
}

# _test_pg_as_owner DIR CMD...: runs CMD in DIR as the user DIR belongs to (through runuser when called as root;
# never as root itself), without the libpq settings of the environment that would send it elsewhere or change the
# session.
_test_pg_as_owner() {
    local dir="$1" owner
    shift
    owner="$(stat -c %U -- "$dir")" || return 1
    local clean=(env -u PGHOST -u PGHOSTADDR -u PGPORT -u PGUSER -u PGDATABASE -u PGPASSWORD -u PGPASSFILE
                 -u PGSERVICE -u PGSERVICEFILE -u PGOPTIONS -u PGSSLMODE -u PGDATA -u PGTZ -u PGDATESTYLE
                 PGCLIENTENCODING=UTF8)
    if ((EUID == 0)); then
        if [[ "$owner" == root ]]; then
            printf 'error: %s belongs to root; PostgreSQL does not run as root\n' "$dir" >&2
            return 1
        fi
        (cd "$dir" && runuser -u "$owner" -- "${clean[@]}" "$@")
    else
        (cd "$dir" && "${clean[@]}" "$@")
    fi
}

# _test_pg_running DIR BIN: whether the server of DIR/data runs (pg_ctl status).
_test_pg_running() {
    _test_pg_as_owner "$1" "$2/pg_ctl" -D "$1/data" status >/dev/null 2>&1 </dev/null
}

# _test_pg_server_start DIR BIN: starts the server of DIR/data with the settings of its configuration (port
# included), logging into DIR/server.log, and returns once it accepts connections (30 s at most). pg_ctl's own
# messages go to standard error.
_test_pg_server_start() {
    local dir="$1" bin="$2"
    _test_pg_as_owner "$dir" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start </dev/null >/dev/null
}

# _test_pg_server_stop DIR BIN MODE: stops the server of DIR/data (pg_ctl's MODE: smart, fast or immediate) and
# waits until it is gone. Nothing to do (and 0) when it does not run.
_test_pg_server_stop() {
    local dir="$1" bin="$2" mode="$3"
    _test_pg_running "$dir" "$bin" || return 0
    _test_pg_as_owner "$dir" "$bin/pg_ctl" -D "$dir/data" -m "$mode" -w -t 30 stop </dev/null >/dev/null
}

# _test_pg_log_end DIR: the end of the server's log, on standard error.
_test_pg_log_end() {
    [[ -s "$1/server.log" ]] || return 0
    say "the end of $1/server.log:"
    tail -n 30 "$1/server.log" >&2
}

# _test_pg_psql DIR BIN PORT DATABASE PSQL_ARGS...: psql as the cluster's superuser over the socket in DIR/run,
# stopping at the first error.
_test_pg_psql() {
    local dir="$1" bin="$2" port="$3" database="$4"
    shift 4
    _test_pg_as_owner "$dir" "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/run" -p "$port" -U "$TEST_PG_SUPERUSER" \
        -d "$database" "$@"
}

# _test_pg_password: a new password of 24 letters and digits, so that it needs no quoting anywhere (SQL, connection
# strings, pgbouncer's list of users).
_test_pg_password() {
    local password=""
    while ((${#password} < 24)); do
        password+="$(LC_ALL=C tr -dc 'A-Za-z0-9' < <(head -c 256 /dev/urandom))"
    done
    printf '%s\n' "${password:0:24}"
}

# _test_pg_port_taken PORT: whether something accepts connections on 127.0.0.1:PORT.
_test_pg_port_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# start_test_postgres DIR: a fresh PostgreSQL cluster in DIR (made when missing; when it exists it must be an empty
# folder, which then belongs to the server's user), serving on 127.0.0.1 on the first free port from
# TEST_PG_FIRST_PORT up, with the login roles clmis and clmis_launcher (passwords made here; the second with no right
# of its own beyond what PUBLIC has) and the database clmis_template (owned by clmis, loaded with db/schema-pg.sql and
# db/demo-data.sql). Exports the CLMIS_TEST_PG_* variables (the header of this file names them). Returns 1 with a message and the end of the server's log when any step fails; the server
# is stopped then, and DIR stays for a look until stop_test_postgres removes it. One server per shell.
start_test_postgres() {
    local dir="${1:?start_test_postgres: missing directory}"
    local bin driver password launcher_password port out started=0 offset bytes began=$EPOCHREALTIME
    if [[ -n "$_test_pg_dir" ]]; then
        say "this shell runs a test PostgreSQL server in $_test_pg_dir already (stop_test_postgres stops it)"
        return 1
    fi
    [[ "$dir" == /* ]] || dir="$PWD/$dir"
    if [[ -e "$dir" ]]; then
        if [[ ! -d "$dir" || -n "$(ls -A -- "$dir" 2>/dev/null)" ]]; then
            say "$dir is not an empty folder: the test PostgreSQL server needs a folder of its own"
            return 1
        fi
    else
        mkdir -p -- "$dir" || { say "cannot create $dir"; return 1; }
    fi
    if ! chmod 0700 "$dir" || ! : >"$dir/$_TEST_PG_MARK"; then
        say "cannot write in $dir"
        return 1
    fi
    # From here on the folder is this server's: stop_test_postgres removes it, whatever happens below.
    _test_pg_dir="$dir"

    # The socket's path (DIR/run/.s.PGSQL.PORT) must fit in the 107 bytes of a socket address; a quote or a line
    # break would break the configuration line that names it.
    bytes="$(printf '%s' "$dir" | LC_ALL=C wc -c)"
    if ((bytes > 85)); then
        say "the test PostgreSQL server's folder $dir is too long for its socket" \
            "(at most 85 bytes; use a folder under /tmp)"
        return 1
    fi
    if [[ "$dir" == *[\'$'\n\\']* ]]; then
        say "the test PostgreSQL server's folder $dir holds a quote, a backslash or a line break"
        return 1
    fi
    if ! bin="$(test_postgres_bin)"; then
        say "PostgreSQL's server programs are missing (packages: ${PG_PACKAGES[*]})"
        return 1
    fi
    # psqlODBC's Unicode driver, by the name it registers in odbcinst.ini.
    driver="$(odbcinst -q -d 2>/dev/null | sed -n 's/^\[\(PostgreSQL Unicode[^]]*\)\]$/\1/p' | sed -n 1p)"
    if [[ -z "$driver" ]]; then
        say "psqlODBC's driver \"PostgreSQL Unicode\" is not registered in odbcinst.ini (package odbc-postgresql)"
        return 1
    fi

    if ((EUID == 0)); then
        if ! id -u "$TEST_PG_OS_USER" >/dev/null 2>&1; then
            # Another run may make the user at the same moment: then it is there all the same.
            out="$(useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
                "$TEST_PG_OS_USER" 2>&1)" || id -u "$TEST_PG_OS_USER" >/dev/null 2>&1 || {
                say "cannot create the system user $TEST_PG_OS_USER for the test PostgreSQL server: $out"
                return 1
            }
        fi
        chown -R "$TEST_PG_OS_USER:" "$dir" || { say "cannot give $dir to $TEST_PG_OS_USER"; return 1; }
        if ! runuser -u "$TEST_PG_OS_USER" -- test -w "$dir" -a -x "$dir"; then
            say "user $TEST_PG_OS_USER cannot reach $dir: a folder above it is closed to other users" \
                "(use a folder under /tmp)"
            return 1
        fi
    fi

    if ! out="$(_test_pg_as_owner "$dir" "$bin/initdb" -D "$dir/data" -U "$TEST_PG_SUPERUSER" -E UTF8 --locale=C \
        --auth-local=trust --auth-host=reject --no-sync --no-instructions 2>&1 </dev/null)"; then
        say "initdb failed in $dir/data:"
        printf '%s\n' "$out" | tail -n 20 >&2
        return 1
    fi
    if ! _test_pg_as_owner "$dir" mkdir -m 0700 "$dir/run" ||
        ! _test_pg_as_owner "$dir" tee "$dir/data/pg_hba.conf" >/dev/null <<HBA ||
# The test server of scripts/lib.sh: its superuser over the socket only (which only its user can reach), the
# tests' roles over TCP on 127.0.0.1 with their passwords, nobody else.
# TYPE  DATABASE  USER                  ADDRESS       METHOD
local   all       $TEST_PG_SUPERUSER                          trust
host    all       clmis,clmis_launcher  127.0.0.1/32  scram-sha-256
HBA
        ! _test_pg_as_owner "$dir" tee -a "$dir/data/postgresql.conf" >/dev/null <<<"include 'test-server.conf'"
    then
        say "cannot write the configuration of the test PostgreSQL server in $dir/data"
        return 1
    fi

    # Encrypted connections with a certificate from an authority of the tests' own, for 127.0.0.1 (without openssl
    # the server offers no encryption, and the tests of it are skipped).
    local ssl=""
    if command -v openssl >/dev/null && _test_pg_as_owner "$dir" mkdir -m 0700 "$dir/ssl" &&
        _test_pg_as_owner "$dir" openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -keyout "$dir/ssl/ca.key" -out "$dir/ssl/ca.pem" -days 2 -subj "/CN=clmis test authority" \
            -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
            >/dev/null 2>&1 </dev/null &&
        _test_pg_as_owner "$dir" openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -keyout "$dir/ssl/server.key" -out "$dir/ssl/server.csr" -subj "/CN=127.0.0.1" \
            >/dev/null 2>&1 </dev/null &&
        printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' |
        _test_pg_as_owner "$dir" tee "$dir/ssl/server.ext" >/dev/null &&
        _test_pg_as_owner "$dir" openssl x509 -req -in "$dir/ssl/server.csr" -CA "$dir/ssl/ca.pem" \
            -CAkey "$dir/ssl/ca.key" -CAcreateserial -out "$dir/ssl/server.pem" -days 2 \
            -extfile "$dir/ssl/server.ext" >/dev/null 2>&1 </dev/null
    then
        ssl="ssl = on
ssl_cert_file = '$dir/ssl/server.pem'
ssl_key_file = '$dir/ssl/server.key'"
    else
        say "no encryption on the test PostgreSQL server: its certificate could not be made (openssl)"
    fi

    for ((port = TEST_PG_FIRST_PORT; port < TEST_PG_FIRST_PORT + 200; port++)); do
        _test_pg_port_taken "$port" && continue
        _test_pg_as_owner "$dir" tee "$dir/data/test-server.conf" >/dev/null <<CONF || {
# The test server of scripts/lib.sh (start_test_postgres): loopback only, and speed before durability, as the
# cluster is thrown away after the run.
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir/run'
unix_socket_permissions = 0700
password_encryption = 'scram-sha-256'
fsync = off
synchronous_commit = off
full_page_writes = off
log_line_prefix = '%m [%p] %q%u@%d '
$ssl
CONF
            say "cannot write the configuration of the test PostgreSQL server in $dir/data"
            return 1
        }
        offset="$(stat -c %s "$dir/server.log" 2>/dev/null || echo 0)"
        if out="$(_test_pg_server_start "$dir" "$bin" 2>&1)"; then
            started=1
            break
        fi
        # Taken between the look and the start (another run beside this one): the next port.
        if grep -q 'could not create any TCP/IP sockets' < <(tail -c +"$((offset + 1))" "$dir/server.log") &&
            ! _test_pg_running "$dir" "$bin"; then
            continue
        fi
        break
    done
    if ((port == TEST_PG_FIRST_PORT + 200)); then
        say "no free TCP port on 127.0.0.1 from $TEST_PG_FIRST_PORT to $((port - 1)) for the test PostgreSQL server"
        return 1
    fi
    if ((!started)); then
        say "the test PostgreSQL server did not start in $dir${out:+: $out}"
        _test_pg_server_stop "$dir" "$bin" immediate >/dev/null 2>&1
        _test_pg_log_end "$dir"
        return 1
    fi

    password="$(_test_pg_password)"
    launcher_password="$(_test_pg_password)"
    # On standard input, so that the passwords show in no process list.
    if ! out="$(printf '%s\n' "CREATE ROLE clmis LOGIN CREATEDB PASSWORD '$password';" \
        "CREATE ROLE clmis_launcher LOGIN PASSWORD '$launcher_password';" \
        'CREATE DATABASE clmis_template OWNER clmis;' | _test_pg_psql "$dir" "$bin" "$port" postgres 2>&1 >/dev/null)"
    then
        say "cannot create the roles clmis and clmis_launcher and the database clmis_template: $out"
    elif ! out="$(_test_pg_psql "$dir" "$bin" "$port" clmis_template -1 -c 'SET ROLE clmis' -f - \
        <"$ROOT/db/schema-pg.sql" 2>&1 >/dev/null)"; then
        say "db/schema-pg.sql does not load (psql names its lines as <stdin>): $out"
    elif ! out="$(_test_pg_psql "$dir" "$bin" "$port" clmis_template -1 -c 'SET ROLE clmis' -f - \
        <"$ROOT/db/demo-data.sql" 2>&1 >/dev/null)"; then
        say "db/demo-data.sql does not load (psql names its lines as <stdin>): $out"
    # As a test logs in: over TCP, with the password.
    elif ! out="$(env -u PGHOSTADDR -u PGSERVICE -u PGOPTIONS -u PGPASSFILE PGPASSWORD="$password" \
        "$bin/psql" -X -q -A -t -h 127.0.0.1 -p "$port" -U clmis -d postgres -c 'SELECT 1' 2>&1 </dev/null)"; then
        say "the role clmis cannot log in over TCP: $out"
    else
        out=""
    fi
    if [[ -n "$out" ]]; then
        _test_pg_server_stop "$dir" "$bin" immediate >/dev/null 2>&1
        _test_pg_log_end "$dir"
        return 1
    fi

    export CLMIS_TEST_PG_HOST=127.0.0.1 CLMIS_TEST_PG_PORT="$port" CLMIS_TEST_PG_USER=clmis
    export CLMIS_TEST_PG_PASSWORD="$password" CLMIS_TEST_PG_TEMPLATE=clmis_template CLMIS_TEST_PG_DIR="$dir"
    export CLMIS_TEST_PG_LAUNCHER_USER=clmis_launcher CLMIS_TEST_PG_LAUNCHER_PASSWORD="$launcher_password"
    export CLMIS_TEST_PG_BIN="$bin" CLMIS_TEST_PG_ODBC_DRIVER="$driver"
    # The authority of the server's certificate, for the tests of encrypted connections.
    if [[ -n "$ssl" ]]; then
        export CLMIS_TEST_PG_CA="$dir/ssl/ca.pem"
    else
        unset CLMIS_TEST_PG_CA
    fi
    # The ODBC drivers as the system registers them, but without psqlODBC's communication log, which Debian turns on
    # and which would leave a file in /tmp for every process that connects.
    if mkdir -p "$dir/odbc" && awk '!/^[[:space:]]*CommLog[[:space:]]*=/ { print } /^\[/ { print "CommLog=0" }' \
        /etc/odbcinst.ini >"$dir/odbc/odbcinst.ini" && : >"$dir/odbc/odbc.ini"; then
        export ODBCSYSINI="$dir/odbc"
    fi
    _test_pgbouncer_start "$dir" "$port" "$password" "$launcher_password" || return 1
    say "PostgreSQL $(cat "$dir/data/PG_VERSION") for the tests on 127.0.0.1:$port in $dir ($(
        awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s)"
}

# _test_pgbouncer_start DIR PORT PASSWORD LAUNCHER_PASSWORD: pgbouncer in DIR/bouncer, as the server's user, on the
# first free port above PORT, in front of the server on PORT: every database, the roles clmis and clmis_launcher with
# their passwords (SCRAM towards the client and the server), transaction pooling, and otherwise the package's defaults
# (so no start-up parameter beyond the usual ones is let through). Exports CLMIS_TEST_PGBOUNCER_PORT.
_test_pgbouncer_start() {
    local dir="$1" port="$2" password="$3" launcher_password="$4" bport out
    if ! command -v pgbouncer >/dev/null && [[ ! -x /usr/sbin/pgbouncer ]]; then
        say "pgbouncer is missing (package pgbouncer)"
        return 1
    fi
    for ((bport = port + 1; bport < port + 100; bport++)); do
        _test_pg_port_taken "$bport" || break
    done
    if ! _test_pg_as_owner "$dir" mkdir -m 0700 "$dir/bouncer" ||
        ! printf '"clmis" "%s"\n"clmis_launcher" "%s"\n' "$password" "$launcher_password" |
        _test_pg_as_owner "$dir" tee "$dir/bouncer/userlist.txt" >/dev/null ||
        ! _test_pg_as_owner "$dir" tee "$dir/bouncer/pgbouncer.ini" >/dev/null <<INI; then
[databases]
* = host=127.0.0.1 port=$port

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $bport
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $dir/bouncer/userlist.txt
pool_mode = transaction
logfile = $dir/bouncer/pgbouncer.log
pidfile = $dir/bouncer/pgbouncer.pid
INI
        say "cannot write the configuration of the tests' pgbouncer in $dir/bouncer"
        return 1
    fi
    if ! out="$(_test_pg_as_owner "$dir" "$(command -v pgbouncer || echo /usr/sbin/pgbouncer)" -d -q \
        "$dir/bouncer/pgbouncer.ini" 2>&1 </dev/null)"; then
        say "the tests' pgbouncer did not start: $out"
        return 1
    fi
    # Until it accepts connections.
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        _test_pg_port_taken "$bport" && break
        sleep 0.05
    done
    if ! _test_pg_port_taken "$bport"; then
        say "the tests' pgbouncer does not accept connections on 127.0.0.1:$bport"
        tail -n 20 "$dir/bouncer/pgbouncer.log" >&2 2>/dev/null
        return 1
    fi
    export CLMIS_TEST_PGBOUNCER_PORT="$bport"
}

# _test_pgbouncer_stop DIR: ends the pgbouncer of DIR/bouncer, if one runs.
_test_pgbouncer_stop() {
    local pid
    pid="$(cat "$1/bouncer/pgbouncer.pid" 2>/dev/null)" || return 0
    [[ "$pid" =~ ^[0-9]+$ ]] || return 0
    kill -INT "$pid" 2>/dev/null || return 0
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null
    return 0
}

# stop_test_postgres [DIR]: stops the server start_test_postgres started in this shell, or the one in DIR (for one
# whose shell is gone, say a start in a pipeline), as in a crash: nothing of it is kept. Then removes its folder and,
# for this shell's server, unsets the CLMIS_TEST_PG_* variables. Does nothing when none runs, so it is safe to call
# twice, and in an EXIT trap. Returns 1 when the server does not stop (its folder is kept then), or when DIR is not
# a folder start_test_postgres made.
stop_test_postgres() {
    local dir="${1:-$_test_pg_dir}"
    [[ -n "$dir" ]] || return 0
    [[ "$dir" == /* ]] || dir="$PWD/$dir"
    if [[ -e "$dir" ]]; then
        if [[ ! -f "$dir/$_TEST_PG_MARK" ]]; then
            say "$dir is no folder of a test PostgreSQL server; left as it is"
            return 1
        fi
        _test_pgbouncer_stop "$dir"
        # The programs of the version the cluster was made with.
        if [[ -f "$dir/data/PG_VERSION" ]] &&
            ! _test_pg_server_stop "$dir" "/usr/lib/postgresql/$(cat "$dir/data/PG_VERSION")/bin" immediate; then
            say "the test PostgreSQL server in $dir does not stop; $dir is kept"
            return 1
        fi
        rm -rf -- "$dir"
    fi
    if [[ "$dir" == "$_test_pg_dir" ]]; then
        _test_pg_dir=""
        unset CLMIS_TEST_PG_HOST CLMIS_TEST_PG_PORT CLMIS_TEST_PG_USER CLMIS_TEST_PG_PASSWORD CLMIS_TEST_PG_TEMPLATE \
            CLMIS_TEST_PG_DIR CLMIS_TEST_PG_BIN CLMIS_TEST_PG_ODBC_DRIVER ODBCSYSINI CLMIS_TEST_PGBOUNCER_PORT \
            CLMIS_TEST_PG_LAUNCHER_USER CLMIS_TEST_PG_LAUNCHER_PASSWORD
    fi
}

# test_postgres_ctl start|stop [MODE]|restart: starts, stops or restarts the server that CLMIS_TEST_PG_DIR and
# CLMIS_TEST_PG_BIN name, as the user it runs as, and returns once done: start waits until it accepts connections
# (on its port, with its data; at once when it runs), stop until it is gone (MODE as pg_ctl's: fast, the default,
# ends the open sessions; immediate stops it as in a crash; smart waits for them to end), restart is stop fast, then
# start. For a process other than the shell that started it (tests/support/pg-control.sh). Returns 1 when pg_ctl
# fails (with the end of the server's log), 2 for a wrong call or when no server is named.
test_postgres_ctl() {
    local action="${1:-}" mode="${2:-fast}" dir="${CLMIS_TEST_PG_DIR:-}" bin="${CLMIS_TEST_PG_BIN:-}"
    if [[ -z "$dir" || -z "$bin" || ! -f "$dir/data/PG_VERSION" ]]; then
        printf 'error: %s %s\n' "no test PostgreSQL server: CLMIS_TEST_PG_DIR and CLMIS_TEST_PG_BIN name none" \
            "(start_test_postgres sets them)" >&2
        return 2
    fi
    case "$action:$mode" in
        start:fast | restart:fast) ;;
        stop:smart | stop:fast | stop:immediate) ;;
        *)
            printf 'usage: test_postgres_ctl start|stop [smart|fast|immediate]|restart\n' >&2
            return 2
            ;;
    esac
    if [[ "$action" == stop || "$action" == restart ]]; then
        if ! _test_pg_server_stop "$dir" "$bin" "$mode"; then
            printf 'error: the test PostgreSQL server in %s does not stop\n' "$dir" >&2
            _test_pg_log_end "$dir"
            return 1
        fi
    fi
    if [[ "$action" == start || "$action" == restart ]] && ! _test_pg_running "$dir" "$bin"; then
        if ! _test_pg_server_start "$dir" "$bin"; then
            printf 'error: the test PostgreSQL server in %s does not start\n' "$dir" >&2
            _test_pg_log_end "$dir"
            return 1
        fi
    fi
}

# restart_test_postgres: restarts the test server on the same folder and port (stop fast, then start).
restart_test_postgres() {
    test_postgres_ctl restart
}

# --- arm64 ---------------------------------------------------------------------------------------------------------

# prepare_arm64 DIR: makes this amd64 machine able to build and run the arm64 programs: the arm64 architecture added
# to dpkg, ARM64_PACKAGES installed, qemu-user named to the kernel for arm64 programs (_enable_qemu_aarch64), and
# libpq's development files for arm64 in DIR (_arm64_libpq_dev). Exports PKG_CONFIG_PATH with DIR's libpq.pc first,
# for the configure of an arm64 tree (with -DCMAKE_TOOLCHAIN_FILE="$ARM64_TOOLCHAIN").
prepare_arm64() {
    local dir="${1:?prepare_arm64: missing directory}"
    add_arm64_architecture
    ensure_packages "${ARM64_PACKAGES[@]}"
    _ensure_qemu_user
    _enable_qemu_aarch64
    _arm64_libpq_dev "$dir"
    export PKG_CONFIG_PATH="$dir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
}

# add_arm64_architecture: adds arm64 to dpkg's architectures, so that apt installs ARM64_PACKAGES. Then install them
# in one go with the machine's own packages: a library of both architectures must be of one version, and apt
# upgrades the machine's copy to match the arm64 one it installs.
add_arm64_architecture() {
    dpkg --print-foreign-architectures | grep -qx arm64 && return 0
    ((EUID == 0)) || die "the arm64 architecture is not added to dpkg, and adding it needs root" \
        "(dpkg --add-architecture arm64)"
    say "adding the arm64 architecture to dpkg"
    dpkg --add-architecture arm64 || die "dpkg --add-architecture arm64 failed"
    _apt_updated=0 # the package lists of arm64 are to be fetched
}

# _ensure_qemu_user: qemu-user-static of QEMU_USER_LEAST_VERSION or later: on Debian 12 from bookworm-backports, which
# is added to apt's sources for it (at the priority backports have, so that apt takes nothing else from there unless
# asked), elsewhere from the release's own packages.
_ensure_qemu_user() {
    local version codename release=()
    version="$(installed_version qemu-user-static)"
    [[ "$version" != "?" ]] && dpkg --compare-versions "$version" ge "$QEMU_USER_LEAST_VERSION" && return 0
    ((EUID == 0)) || die "qemu-user-static $QEMU_USER_LEAST_VERSION or later is needed for the arm64 programs, and" \
        "installing it needs root"
    codename="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
    if [[ "$codename" == bookworm ]]; then
        local sources=/etc/apt/sources.list.d/clmis-bookworm-backports.sources
        if [[ ! -f "$sources" ]]; then
            printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" "Suites: bookworm-backports" \
                "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" >"$sources" ||
                die "cannot write $sources"
            _apt_updated=0
        fi
        release=(-t bookworm-backports)
    fi
    _apt_install "${release[@]}" qemu-user-static
    version="$(installed_version qemu-user-static)"
    dpkg --compare-versions "$version" ge "$QEMU_USER_LEAST_VERSION" ||
        die "qemu-user-static $version is installed; the arm64 programs need $QEMU_USER_LEAST_VERSION or later"
}

# _enable_qemu_aarch64: an arm64 program started here (by a test, or by another arm64 program) runs under qemu-user,
# as binfmt_misc hands it over: registered from qemu-user-static's own entry where systemd-binfmt has not done so
# (no systemd in a container or a build machine), binfmt_misc mounted first where it is not.
_enable_qemu_aarch64() {
    local binfmt=/proc/sys/fs/binfmt_misc entry=/usr/lib/binfmt.d/qemu-aarch64.conf
    if ((EUID != 0)); then
        [[ -e "$binfmt/qemu-aarch64" ]] ||
            die "qemu-user is not registered for arm64 programs ($binfmt/qemu-aarch64), and registering it needs root"
        return 0
    fi
    [[ -r "$entry" ]] || die "$entry is missing (package qemu-user-static)"
    if [[ ! -e "$binfmt/register" ]]; then
        mount -t binfmt_misc binfmt_misc "$binfmt" || die "cannot mount binfmt_misc on $binfmt"
    fi
    # Registered anew every time: the entry opens its emulator once, when it is registered (flag F), and keeps that
    # one, an older qemu-user's among them, until it is removed.
    if [[ -e "$binfmt/qemu-aarch64" ]]; then
        echo -1 >"$binfmt/qemu-aarch64" || die "cannot remove $binfmt/qemu-aarch64"
    fi
    grep -v '^#' "$entry" | head -n 1 >"$binfmt/register" || die "cannot register $entry with binfmt_misc"
    [[ "$(cat /proc/sys/fs/binfmt_misc/status)" == enabled ]] || echo 1 >"$binfmt/status" ||
        die "cannot enable binfmt_misc"
    say "qemu-user registered for arm64 programs"
}

# _arm64_libpq_dev DIR: libpq's headers and a libpq.pc for arm64 in DIR. Debian's libpq-dev is not Multi-Arch: its
# arm64 package cannot be installed beside the machine's own, which the other builds need. So the arm64 package of the
# version of the installed libpq5:arm64 is unpacked in DIR (DIR/root), and DIR/pkgconfig/libpq.pc names its headers
# and the arm64 libpq5 that multiarch installed.
_arm64_libpq_dev() {
    local dir="${1:?_arm64_libpq_dev: missing directory}" version
    version="$(dpkg-query -W -f='${Version}' libpq5:arm64)" || die "libpq5:arm64 is not installed"
    [[ -f "$dir/pkgconfig/libpq.pc" && "$(cat "$dir/version" 2>/dev/null)" == "$version" ]] && return 0
    say "unpacking libpq-dev:arm64 $version in $dir"
    rm -rf "$dir"
    mkdir -p "$dir/download" "$dir/lib" "$dir/pkgconfig" || die "cannot create $dir"
    (cd "$dir/download" && apt-get download -q -o APT::Sandbox::User=root "libpq-dev:arm64=$version" >/dev/null) ||
        die "apt-get download libpq-dev:arm64=$version failed"
    dpkg-deb -x "$dir"/download/libpq-dev_*_arm64.deb "$dir/root" || die "cannot unpack libpq-dev:arm64"
    [[ -f "$dir/root/usr/include/postgresql/libpq-fe.h" ]] || die "libpq-dev:arm64 holds no libpq-fe.h"
    ln -s /usr/lib/aarch64-linux-gnu/libpq.so.5 "$dir/lib/libpq.so" || die "cannot link $dir/lib/libpq.so"
    cat >"$dir/pkgconfig/libpq.pc" <<PC || die "cannot write $dir/pkgconfig/libpq.pc"
includedir=$dir/root/usr/include/postgresql

Name: libpq
Description: PostgreSQL libpq library (the headers of libpq-dev:arm64 $version, the library of libpq5:arm64)
Version: ${version%%-*}
Cflags: -I\${includedir}
Libs: -L$dir/lib -lpq
PC
    rm -rf "$dir/download"
    printf '%s\n' "$version" >"$dir/version"
}
