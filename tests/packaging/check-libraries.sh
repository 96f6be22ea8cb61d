#!/usr/bin/env bash
# check-libraries.sh LAUNCHER
#
# Checks the dynamic section of a launcher executable, in the build tree or installed: it must not need
# libQt6Network, which only the HTTP module links (src/CMakeLists.txt), so that a start without a download never maps
# QtNetwork and the libraries it pulls in; and a directory of its RUNPATH must hold that module, which the launcher
# loads by its file name when the first download starts.
set -uo pipefail

launcher="${1:?launcher executable}"
module=libclmis-http.so

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }
pass() { printf 'PASS: %s\n' "$*"; }

dynamic="$(readelf -d "$launcher")" || { echo "FAIL: readelf -d $launcher" >&2; exit 1; }
mapfile -t needed < <(sed -n 's/.*(NEEDED) *Shared library: \[\(.*\)\]$/\1/p' <<<"$dynamic")
# A launcher that needs no Qt at all means that the output was not read as expected, not that it is right.
if ! printf '%s\n' "${needed[@]}" | grep -q '^libQt6Core\.so'; then
    fail "no libQt6Core among the libraries $launcher needs: ${needed[*]}"
elif printf '%s\n' "${needed[@]}" | grep -q '^libQt6Network\.so'; then
    fail "$launcher needs libQt6Network: something in the launcher's libraries links Qt6::Network again"
else
    pass "the launcher does not need libQt6Network"
fi

# RUNPATH, as the dynamic linker reads it for dlopen: ':'-separated, $ORIGIN (or ${ORIGIN}) the executable's folder.
runpath="$(sed -n 's/.*(RUNPATH) *Library runpath: \[\(.*\)\]$/\1/p' <<<"$dynamic")"
origin="$(cd "$(dirname "$launcher")" && pwd)"
found=""
IFS=: read -ra dirs <<<"$runpath"
for dir in "${dirs[@]}"; do
    [[ -n "$dir" ]] || continue
    dir="${dir//\$\{ORIGIN\}/$origin}"
    dir="${dir//\$ORIGIN/$origin}"
    if [[ -f "$dir/$module" ]]; then
        found="$dir/$module"
        break
    fi
done
if [[ -n "$found" ]]; then
    pass "the launcher's RUNPATH leads to $found"
else
    fail "no folder of the launcher's RUNPATH (\"$runpath\") holds $module"
fi

((failures == 0))
