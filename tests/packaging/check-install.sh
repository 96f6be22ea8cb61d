#!/usr/bin/env bash
# check-install.sh CMAKE BUILD_DIR SOURCE_DIR CLMIS_DEMODB LIBDIR
#
# Installs the package's component "clmis" from BUILD_DIR into a temporary DESTDIR (prefix /usr, as the Debian
# package does) and checks it: exactly the expected files, executables where programs belong, no test tools, a
# launcher that finds its HTTP module relative to its own place, a valid menu entry, icons of the sizes they claim,
# and the installed wrapper starting the installed launcher on a per-user program directory that it seeds from a
# demo seed directory, without loading QtNetwork; a manual page for every command, the changelog and the NEWS file.
# Needs neither root nor an install. LIBDIR is the build's
# CMAKE_INSTALL_LIBDIR (lib, or lib/‹multiarch› under the prefix /usr).
set -uo pipefail

cmake="${1:?cmake}" build="${2:?build directory}" source="${3:?source directory}" demodb="${4:?clmis-demodb}"
libdir="${5:?CMAKE_INSTALL_LIBDIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }
pass() { printf 'PASS: %s\n' "$*"; }

work="$(mktemp -d "${TMPDIR:-/tmp}/clmis-packaging.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
root="$work/root"

if ! DESTDIR="$root" "$cmake" --install "$build" --prefix /usr --component clmis >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi

# --- the file list ---------------------------------------------------------------------------------------------------
expected=(usr/bin/clmis usr/bin/clmis-settings usr/bin/clmis-check-sql usr/libexec/clmis/clmis
          "usr/$libdir/clmis/libclmis-http.so" usr/share/applications/clmis.desktop
          usr/share/icons/hicolor/scalable/apps/clmis.svg usr/share/doc/clmis/README.md usr/share/doc/clmis/copyright
          usr/share/doc/clmis/changelog.Debian.gz usr/share/doc/clmis/NEWS.Debian.gz usr/share/man/man1/clmis.1.gz
          usr/share/man/man1/clmis-settings.1.gz usr/share/man/man1/clmis-check-sql.1.gz)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/clmis.png")
done
for doc in "$source"/docs/*.md "$source"/docs/images/*.png "$source"/docs/measurements/*.txt; do
    expected+=("usr/share/doc/clmis/${doc#"$source"/}")
done
if diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) \
    >"$work/files.diff"; then
    pass "installed files"
else
    fail "installed files differ from the expected list (< expected, > installed):"
    cat "$work/files.diff" >&2
fi

for program in usr/bin/clmis usr/bin/clmis-settings usr/bin/clmis-check-sql usr/libexec/clmis/clmis; do
    [[ -f "$root/$program" && -x "$root/$program" ]] || fail "$program is not an executable file"
done
for tool in clmis-demodb clmis-module clmis-update-server clmis-driver; do
    [[ -z "$(find "$root" -name "$tool*")" ]] || fail "test tool $tool is installed"
done

# --- a manual page for every command, made from its --help; the changelog and NEWS as Debian wants them ------------
failures_before=$failures
for program in "$root"/usr/bin/*; do
    name="${program##*/}"
    page="$root/usr/share/man/man1/$name.1.gz"
    if [[ ! -f "$page" ]]; then
        fail "usr/bin/$name has no manual page"
        continue
    fi
    # Its NAME line names the command and says what it does.
    gzip -dc "$page" | grep -A1 -x '\.SH NAME' | grep "^${name//-/\\\\-} \\\\- [^ ]" >/dev/null ||
        fail "the manual page of $name has no NAME line \"$name \\- …\""
done
for file in usr/share/doc/clmis/changelog.Debian.gz usr/share/doc/clmis/NEWS.Debian.gz; do
    [[ "$(gzip -dc "$root/$file" 2>/dev/null | head -n 1)" == "clmis ("* ]] || fail "$file is no Debian changelog"
done
((failures == failures_before)) && pass "manual pages, changelog and NEWS"

# --- the installed documents: every relative link and picture leads to a file that is installed too ---------------
broken=0
while IFS= read -r -d '' doc; do
    # The targets of [text](target) and ![text](target), without a #section; addresses with a scheme are not ours.
    while IFS= read -r target; do
        [[ -z "$target" || "$target" == *://* || "$target" == mailto:* || "$target" == \#* ]] && continue
        target="${target%%#*}"
        if [[ ! -e "$(dirname "$doc")/$target" ]]; then
            fail "${doc#"$root"/} links to $target, which is not installed"
            broken=1
        fi
    done < <(grep -o '\]([^) ]*)' "$doc" | sed 's/^](\(.*\))$/\1/')
done < <(find "$root/usr/share/doc/clmis" -name '*.md' -print0)
((broken)) || pass "the installed documents' links and pictures"

# --- the HTTP module: found relative to the launcher, wherever the package is unpacked --------------------------------
launcher="$root/usr/libexec/clmis/clmis"
if [[ -f "$launcher" ]]; then
    failures_before=$failures
    if ! bash "$here/check-libraries.sh" "$launcher" >"$work/libraries.log" 2>&1; then
        fail "the installed launcher's libraries (check-libraries.sh):"
        cat "$work/libraries.log" >&2
    fi
    runpath="$(readelf -d "$launcher" | sed -n 's/.*(RUNPATH) *Library runpath: \[\(.*\)\]$/\1/p')"
    IFS=: read -ra runpath_dirs <<<"$runpath"
    for dir in "${runpath_dirs[@]}"; do
        [[ "$dir" == '$ORIGIN'* ]] || fail "the installed launcher's RUNPATH \"$runpath\" holds $dir, not relative to it"
    done
    ((failures == failures_before)) && pass "the installed launcher needs no QtNetwork and finds its HTTP module"
fi

if bash -n "$root/usr/bin/clmis" && ! grep -q '@[A-Z_]*@' "$root/usr/bin/clmis"; then
    pass "wrapper script"
else
    fail "usr/bin/clmis is not a complete bash script"
fi

# --- the menu entry (the keys and values a desktop environment reads) -----------------------------------------------
desktop="$root/usr/share/applications/clmis.desktop"
check_desktop() {
    local file="$1" line group="" key value first=1 n=0
    local -A seen=() entry=()
    local standard=" Type Version Name GenericName NoDisplay Comment Icon Hidden OnlyShowIn NotShowIn DBusActivatable
        TryExec Exec Path Terminal Actions MimeType Categories Implements Keywords StartupNotify StartupWMClass URL
        PrefersNonDefaultGPU SingleMainWindow "
    local localised=" Name GenericName Comment Keywords Icon "
    local group_line='^\[([^][]+)\]$'
    local key_line='^([A-Za-z0-9-]+)(\[[A-Za-z]{2,3}(_[A-Z]{2})?(\.[A-Za-z0-9-]+)?(@[A-Za-z0-9]+)?\])? *= *(.*)$'
    local main_category=';(AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility);'
    iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || { fail "desktop file: not valid UTF-8"; return; }
    [[ "$(tail -c1 "$file" | od -An -c | tr -d ' ')" == '\n' ]] || fail "desktop file: no newline at the end"
    while IFS= read -r line; do
        n=$((n + 1))
        [[ -z "$line" || "$line" == \#* ]] && continue
        if [[ "$line" =~ $group_line ]]; then
            group="${BASH_REMATCH[1]}"
            ((first)) && [[ "$group" != "Desktop Entry" ]] && fail "desktop file: first group is [$group]"
            first=0
            continue
        fi
        ((first)) && { fail "desktop file line $n: entry before [Desktop Entry]"; continue; }
        if [[ ! "$line" =~ $key_line ]]; then
            fail "desktop file line $n: not key=value: $line"
            continue
        fi
        key="${BASH_REMATCH[1]}" value="${BASH_REMATCH[6]}"
        [[ -n "${seen[$group/${line%%=*}]:-}" ]] && fail "desktop file line $n: key ${line%%=*} twice in [$group]"
        seen[$group/${line%%=*}]=1
        [[ "$group" == "Desktop Entry" ]] || continue
        if [[ "$standard" != *" $key "* && "$key" != X-* ]]; then
            fail "desktop file line $n: unknown key $key"
        fi
        if [[ -n "${BASH_REMATCH[2]}" ]]; then
            [[ "$localised" == *" $key "* ]] || fail "desktop file line $n: $key cannot be localised"
            continue
        fi
        entry[$key]="$value"
    done <"$file"

    [[ "${entry[Type]:-}" == Application ]] || fail "desktop file: Type is not Application"
    [[ -n "${entry[Name]:-}" ]] || fail "desktop file: no Name"
    [[ "${entry[Version]:-1.5}" =~ ^1\.[0-5]$ ]] || fail "desktop file: Version ${entry[Version]}"
    for key in Terminal StartupNotify NoDisplay Hidden; do
        [[ -z "${entry[$key]+set}" || "${entry[$key]}" == true || "${entry[$key]}" == false ]] ||
            fail "desktop file: $key is not a boolean"
    done
    [[ "${entry[Terminal]:-}" == false ]] || fail "desktop file: the launcher must not open a terminal"
    local categories="${entry[Categories]:-}"
    [[ "$categories" == *\; ]] || fail "desktop file: Categories does not end with ';'"
    [[ ";$categories" =~ $main_category ]] ||
        fail "desktop file: Categories has no main category"
    local program="${entry[Exec]%% *}"
    [[ "$program" != */* && -x "$root/usr/bin/$program" ]] || fail "desktop file: Exec $program is not in usr/bin"
    [[ "${entry[TryExec]:-$program}" == "$program" ]] || fail "desktop file: TryExec differs from Exec"
    [[ "${entry[Exec]}" != *%[^fFuUick%]* ]] || fail "desktop file: Exec has an unknown field code"
    local icon="${entry[Icon]:-}"
    [[ -n "$icon" && -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]] ||
        fail "desktop file: Icon $icon is not installed"
}
failures_before=$failures
check_desktop "$desktop"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
((failures == failures_before)) && pass "desktop file"

# --- the icons ---------------------------------------------------------------------------------------------------------
failures_before=$failures
for size in "${sizes[@]}"; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/clmis.png"
    [[ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" == 89504e470d0a1a0a ]] || { fail "$png is not a PNG"; continue; }
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [[ "$width" == "$size" && "$height" == "$size" ]] || fail "${size}x${size} icon is ${width}x${height}"
done
svg="$root/usr/share/icons/hicolor/scalable/apps/clmis.svg"
if ! grep -q '<svg[^>]*viewBox="0 0 256 256"' "$svg" || ! grep -q '</svg>' "$svg"; then
    fail "clmis.svg is not a square SVG"
fi
((failures == failures_before)) && pass "icons"

# --- the wrapper: a per-user program directory seeded from a demo -------------------------------------------------
if [[ -e /etc/clmis/program-dir ]]; then
    echo "SKIP: /etc/clmis/program-dir exists on this machine, so the wrapper does not use a per-user directory"
else
    seed="$work/seed" home="$work/home"
    mkdir -p "$seed" "$home"
    "$demodb" "$seed/demo.db" >"$work/demodb.log" 2>&1 || fail "clmis-demodb"
    printf '%s\n' 服务器=demo.db 登录名=demo 密码=demo 数据库=澄岚MIS HTTP=http://127.0.0.1:9 单位名称=澄岚示范单位 |
        "$root/usr/bin/clmis-settings" encode >"$seed/注册信息.Ini" || fail "installed clmis-settings encode"
    printf '#!/bin/sh\nexit 0\n' >"$seed/行政办公.EXE"
    chmod 755 "$seed/行政办公.EXE"
    touch -d '2020-01-02 03:04:05' "$seed/行政办公.EXE"
    cp "$seed/行政办公.EXE" "$seed/澄岚MIS.EXE"
    mkdir -p "$seed/报表"
    echo template >"$seed/报表/模板.txt"

    # run_wrapper [VARIABLE=VALUE...]: the installed launcher's own check of an installation, through the wrapper.
    run_wrapper() {
        env -u CLMIS_PROGRAM_DIR -u XDG_DATA_HOME HOME="$home" CLMIS_SEED_DIR="$seed" \
            QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$@" timeout 60 "$root/usr/bin/clmis" --check-start-up \
            >"$work/run.log" 2>&1
    }
    dir="$home/.local/share/clmis"
    failures_before=$failures
    # The first start records, process by process, every library the dynamic linker loads (ld.‹pid›).
    if run_wrapper LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" && grep -qx 'startup done' "$work/run.log"; then
        :
    else
        fail "the installed launcher did not finish its start-up through the wrapper:"
        cat "$work/run.log" >&2
    fi
    if ! grep -qs 'file=libQt6Widgets' "$work"/ld.*; then
        fail "the dynamic linker recorded no library loads (LD_DEBUG=files)"
    elif grep -qs 'file=libQt6Network' "$work"/ld.*; then
        fail "the launcher loaded QtNetwork at a start without a download:"
        grep -hs 'file=libQt6Network' "$work"/ld.* >&2
    fi
    for name in 注册信息.Ini demo.db 行政办公.EXE 报表/模板.txt; do
        cmp -s "$seed/$name" "$dir/$name" || fail "the wrapper did not copy $name into $dir"
    done
    [[ -d "$dir/Temp" ]] || fail "no Temp folder in $dir"
    # The user's copy of the settings file holds the database password, only scrambled.
    [[ "$(stat -c %a "$dir")" == 700 ]] || fail "the per-user program directory has mode $(stat -c %a "$dir"), not 700"
    [[ "$(stat -c %a "$dir/注册信息.Ini")" == 600 ]] ||
        fail "the user's settings file has mode $(stat -c %a "$dir/注册信息.Ini"), not 600"
    [[ ! -e "$dir/澄岚MIS.EXE" ]] || fail "the wrapper copied the launcher's own 澄岚MIS.EXE"
    [[ -x "$dir/行政办公.EXE" ]] || fail "the module program lost its executable mode"
    [[ "$(stat -c %Y "$dir/行政办公.EXE")" == "$(stat -c %Y "$seed/行政办公.EXE")" ]] ||
        fail "the module program lost its modification time (the launcher's version check reads it)"

    # A module the launcher downloaded since (newer than the seed's) stays; a newer one in the seed replaces it.
    printf '#!/bin/sh\necho downloaded\n' >"$dir/行政办公.EXE"
    run_wrapper || fail "second start"
    grep -q downloaded "$dir/行政办公.EXE" || fail "the seed's older module replaced the downloaded one"
    sleep 1
    printf '#!/bin/sh\necho from the administrator\n' >"$seed/行政办公.EXE"
    run_wrapper || fail "third start"
    grep -q administrator "$dir/行政办公.EXE" || fail "the seed's newer module did not replace the user's copy"
    [[ -z "$(find "$dir" -name '.*.seed')" ]] || fail "the wrapper left a hidden .seed file behind"
    ((failures == failures_before)) && pass "wrapper seeds a per-user program directory and starts the launcher"
fi

# --- the wrapper: a shared program directory ---------------------------------------------------------------------
# The installed wrapper with its configuration file moved into the work folder, beside a stand-in launcher that
# records what it was started with. A user's umask 002 must not make the programs the launcher downloads writable
# for the group: another member could change a program that the next user runs.
failures_before=$failures
fake="$work/fake"
mkdir -p "$fake/usr/bin" "$fake/usr/libexec/clmis"
if grep -q '^readonly PROGRAM_DIR_FILE=/etc/clmis/program-dir$' "$root/usr/bin/clmis"; then
    sed "s|^readonly PROGRAM_DIR_FILE=.*|readonly PROGRAM_DIR_FILE=$work/program-dir|" "$root/usr/bin/clmis" \
        >"$fake/usr/bin/clmis"
    printf '#!/bin/sh\n{ umask; printf "%%s\\n" "$CLMIS_PROGRAM_DIR"; } >"$CLMIS_PROGRAM_DIR/started"\n' \
        >"$fake/usr/libexec/clmis/clmis"
    chmod 755 "$fake/usr/bin/clmis" "$fake/usr/libexec/clmis/clmis"
    shared="$work/shared"
    mkdir -p "$shared/Temp" && chmod 2775 "$shared" "$shared/Temp"
    printf '# the shared directory\n%s\n' "$shared" >"$work/program-dir"
    env -u CLMIS_PROGRAM_DIR bash -c 'umask 002 && exec "$0"' "$fake/usr/bin/clmis" >"$work/shared.log" 2>&1 ||
        fail "the wrapper did not start the launcher on the shared directory: $(cat "$work/shared.log")"
    if [[ "$(sed -n 2p "$shared/started" 2>/dev/null)" != "$shared" ]]; then
        fail "the wrapper did not hand over the shared directory $shared"
    elif [[ "$(sed -n 1p "$shared/started")" != 0022 ]]; then
        fail "the launcher runs on the shared directory with the umask $(sed -n 1p "$shared/started"), not 0022"
    fi
else
    fail "the installed wrapper does not read its shared directory from /etc/clmis/program-dir"
fi
((failures == failures_before)) && pass "wrapper starts the launcher on a shared directory with the umask 022"

if ((failures)); then
    printf '%d check(s) failed\n' "$failures" >&2
    exit 1
fi
echo "all packaging checks passed"
