#!/usr/bin/env bash
# The layer check of the build (cmake/CheckLayers.cmake) refuses what it must and lets the rest through, and the
# programs built from logic libraries only need no widget, GUI or X library.
#   check-layers.sh CMAKE CHECK_SCRIPT QT_DIRS PROGRAM...
set -uo pipefail
cmake="$1" check="$2" qt_dirs="$3"
shift 3
work="$(mktemp -d "${TMPDIR:-/tmp}/clmis-layers.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect pass|refuse ALLOW INCLUDE-LINE
expect() {
    local outcome="$1" allow="$2" line="$3" file="$work/Logic.cpp" rc=0
    printf '%s\n\nint answer() { return 42; }\n' "$line" >"$file"
    "$cmake" -DLIBRARY=clmis_logic "-DFILES=$file" "-DALLOW=$allow" "-DQT_MODULES=QtCore;QtSql" "-DQT_DIRS=$qt_dirs" \
        -P "$check" >"$work/out" 2>&1 || rc=$?
    if [[ $outcome == pass && $rc != 0 ]]; then
        fail "refused: $line (allowed: $allow)"
        cat "$work/out" >&2
    elif [[ $outcome == refuse ]]; then
        if [[ $rc == 0 ]]; then
            fail "let through: $line (allowed: $allow)"
        elif ! grep -q -F "$file" "$work/out"; then
            fail "the refusal of '$line' does not name the file"
            cat "$work/out" >&2
        fi
    fi
}

expect pass "login;platform" '#include "platform/Database.h"'
expect pass "login;platform" '#include "Login.h"'
expect pass "login;platform" '#include <QString>'
expect pass "login;platform" '#include <QSqlQuery>'
expect pass "login;platform" '#include <QtCore/QList>'
expect pass "login;platform" '#include <optional>'
expect refuse "login;platform" '#include "shell/MainWindow.h"'
expect refuse "login;platform" '#include "modules/Catalogue.h"'
expect refuse "modules;platform" '#include "modules/widgets/ModuleTile.h"'
expect refuse "platform" '  #  include "startup/StartUp.h"'
expect refuse "login;platform" '#include <QWidget>'
expect refuse "login;platform" '#include <QPainter>'
expect refuse "login;platform" '#include <QtWidgets/QLabel>'
expect refuse "login;platform" '#include <QNetworkReply>'

for program in "$@"; do
    needed="$(readelf -d "$program" | grep NEEDED)" || {
        fail "cannot read the dynamic section of $program"
        continue
    }
    if grep -q -E 'libQt6(Widgets|Gui)|libxcb' <<<"$needed"; then
        fail "$program, built from logic libraries only, needs a widget, GUI or X library:"
        echo "$needed" >&2
    fi
done

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "the layer check refuses what lies above a layer; $# program(s) without widgets"
