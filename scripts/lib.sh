# shellcheck shell=bash disable=SC2034 # the package lists are used by the scripts that source this file
# Shared helpers for scripts/test, scripts/demo and bench/startup. Source it; do not run it.
#
#   ROOT               the repository root (found from this file's place)
#   BUILD_DIR          the CMake build directory, "$ROOT/build" unless set
#   SANITIZE_BUILD_DIR the sanitizer pass's build directory, "$BUILD_DIR-asan" unless set
#   FUZZ_BUILD_DIR     the fuzz targets' build directory, "$BUILD_DIR-fuzz" unless set
#   BUILD_TYPE         CMake build type for a first configure, RelWithDebInfo unless set

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
# Without a trailing slash, so that the other two lie beside it ("build/" gives build-asan, not build/-asan).
while [[ "$BUILD_DIR" == ?*/ ]]; do BUILD_DIR="${BUILD_DIR%/}"; done
# One setting moves all three trees, so that two runs with different BUILD_DIRs never share one.
SANITIZE_BUILD_DIR="${SANITIZE_BUILD_DIR:-$BUILD_DIR-asan}"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-$BUILD_DIR-fuzz}"

BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-odbc
                unixodbc tdsodbc libxcb1-dev libfontconfig-dev fonts-noto-cjk libsodium-dev libsystemd-dev)
# A virtual X display with a window manager, and the X tools the scripts call: xset (x11-xserver-utils) asks
# whether $DISPLAY answers, xprop (x11-utils) waits until the window manager owns the screen.
X11_PACKAGES=(xvfb xauth openbox x11-xserver-utils x11-utils)
# clang builds the libFuzzer targets (fuzz/). Debian 12's clang is 14, whose libFuzzer and sanitizer runtimes are
# only recommended by it (and apt here installs no recommendations); llvm-14 holds the llvm-symbolizer that turns
# the addresses in a sanitizer's report into files and lines. openssl makes the https tests' certificates.
CLANG_VERSION=14
FUZZ_PACKAGES=(clang "libclang-rt-$CLANG_VERSION-dev" "llvm-$CLANG_VERSION")
SANITIZER_SYMBOLIZER="/usr/lib/llvm-$CLANG_VERSION/bin/llvm-symbolizer"
# clang-format of the same release checks the formatting of what a change touches (.clang-format at the root).
CLANG_FORMAT="clang-format-$CLANG_VERSION"
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" "${X11_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" openssl "$CLANG_FORMAT")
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
        if [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]]; then
            missing+=("$pkg")
        fi
    done
    ((${#missing[@]})) || return 0

    if ((EUID != 0)); then
        die "these packages are missing and installing them needs root: ${missing[*]}"
    fi
    # apt's output (well over a thousand lines on a fresh machine) goes to a log of its own; only its end is shown,
    # when it fails. The log stays, for a look at what was installed.
    local log
    log="$(mktemp --suffix=.log "${TMPDIR:-/tmp}/clmis-apt.XXXXXX")" || die "cannot create a log file for apt"
    say "installing missing packages: ${missing[*]} (apt's output: $log)"
    if ((!_apt_updated)); then
        apt-get update >>"$log" 2>&1 || apt_failed "$log" "apt-get update failed"
        _apt_updated=1
    fi
    # Another apt run (an unattended upgrade, say) holds the lock for a while: wait for it rather than fail.
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 \
        "${missing[@]}" >>"$log" 2>&1 || apt_failed "$log" "apt-get install failed for: ${missing[*]}"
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

# run_test_suite DIR: runs every test of the build tree DIR, as scripts/test does: the tests not labelled x11 on
# the offscreen platform, then (when there are any) those labelled x11 in a virtual X session. Returns 1 when a
# test failed.
run_test_suite() {
    local dir="${1:?run_test_suite: missing build directory}" status=0 x11_tests
    say "tests (offscreen) in $dir"
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j2 -LE x11 --no-tests=error || status=1

    # Only when there are such tests, so that the run ends with a test summary rather than an empty listing.
    x11_tests="$(ctest --test-dir "$dir" -N -L x11)"
    if grep -q 'Test *#' <<<"$x11_tests"; then
        say "tests labelled x11 (virtual X display) in $dir"
        run_headless env QT_QPA_PLATFORM=xcb \
            ctest --test-dir "$dir" --output-on-failure -j2 -L x11 --no-tests=ignore || status=1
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
# newer program files under their FtpFilename, each signed with KEY (‹FtpFilename›.sig beside it) when given. Called
# by layout_demo with its staging folder; whatever is put here lands beside the launcher.
layout_demo_modules() {
    local dir="${1:?layout_demo_modules: missing directory}" key="${2:-}"
    local module="$BUILD_DIR/bin/clmis-module" name
    [[ -f "$module" ]] || { printf 'error: %s is missing\n' "$module" >&2; return 1; }

    for name in "${DEMO_MODULES_WITH_FILE[@]}"; do
        cp "$module" "$dir/$name.EXE" || return 1
    done
    mkdir -p "$dir/update-server" || return 1
    for name in "${DEMO_UPDATE_FILES[@]}"; do
        cp "$module" "$dir/update-server/$name" || return 1
        if [[ -n "$key" ]]; then
            "$BUILD_DIR/bin/clmis-settings" sign-release "$key" "$dir/update-server/$name" 2>/dev/null || return 1
        fi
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
