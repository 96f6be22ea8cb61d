#!/usr/bin/env bash
# The layer check of the build (cmake/CheckLayers.cmake) refuses what it must and lets the rest through, for the
# logic libraries and for the widget libraries (the kit, each subsystem's panels, the window), both in what their
# files include and in the libraries they use; and the programs built from logic libraries only need no widget, GUI
# or X library.
#   check-layers.sh CMAKE CHECK_SCRIPT LOGIC_QT_DIRS WIDGET_QT_DIRS PROGRAM...
set -uo pipefail
cmake="$1" check="$2" qt_dirs="$3" widget_qt_dirs="$4"
shift 4
work="$(mktemp -d "${TMPDIR:-/tmp}/clmis-layers.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run_check LAYER ALLOW USES LINE: the check over one file that holds LINE; its status, its output in $work/out.
run_check() {
    local layer="$1" allow="$2" uses="$3" line="$4" file="$work/Code.cpp" modules="QtCore;QtSql" dirs="$qt_dirs"
    printf '%s\n\nint answer() { return 42; }\n' "$line" >"$file"
    if [[ $layer != logic ]]; then
        modules="QtCore;QtGui;QtWidgets;QtSql"
        dirs="$widget_qt_dirs"
    fi
    "$cmake" -DLIBRARY=clmis_checked -DLAYER="$layer" "-DFILES=$file" "-DALLOW=$allow" "-DUSES=$uses" \
        "-DQT_MODULES=$modules" "-DQT_DIRS=$dirs" -P "$check" >"$work/out" 2>&1
}

# outcome OUTCOME STATUS WHAT NAMED: pass or refuse as expected; a refusal names NAMED.
outcome() {
    local expected="$1" rc="$2" what="$3" named="$4"
    if [[ $expected == pass && $rc != 0 ]]; then
        fail "refused: $what"
        cat "$work/out" >&2
    elif [[ $expected == refuse ]]; then
        if [[ $rc == 0 ]]; then
            fail "let through: $what"
        elif ! grep -q -F "$named" "$work/out"; then
            fail "the refusal of $what does not name $named"
            cat "$work/out" >&2
        fi
    fi
}

# expect pass|refuse ALLOW INCLUDE-LINE: a logic library's file.
expect() {
    run_check logic "$2" "" "$3"
    outcome "$1" $? "'$3' (allowed: $2)" "$work/Code.cpp"
}

# expect_widget pass|refuse LAYER ALLOW INCLUDE-LINE: a widget library's file.
expect_widget() {
    run_check "$2" "$3" "" "$4"
    outcome "$1" $? "'$4' in the $2 layer (allowed: $3)" "$work/Code.cpp"
}

# expect_uses pass|refuse LAYER USES: a library of LAYER that uses the libraries USES (library:layer;...).
expect_uses() {
    local used="${3##*;}"
    run_check "$2" "" "$3" ''
    outcome "$1" $? "$2 using $3" "${used%%:*}"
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

# A subsystem's panels: its own widgets and logic, the kit, the platform and its widget side; not the window, not
# another subsystem's panels or logic.
panel="modules/widgets;modules;login;update;platform;platform/widgets;kit"
expect_widget pass panels "$panel" '#include "TilePages.h"'
expect_widget pass panels "$panel" '#include "modules/widgets/ModuleTile.h"'
expect_widget pass panels "$panel" '#include "kit/Widgets.h"'
expect_widget pass panels "$panel" '#include "platform/widgets/WipeBox.h"'
expect_widget pass panels "$panel" '#include "modules/Catalogue.h"'
expect_widget pass panels "$panel" '#include <QWidget>'
expect_widget pass panels "$panel" '#include <QPainter>'
expect_widget pass panels "$panel" '#include <QtWidgets/QLabel>'
expect_widget refuse panels "$panel" '#include "shell/MainWindow.h"'
expect_widget refuse panels "$panel" '#include "shell/MainWindowUi.h"'
expect_widget refuse panels "$panel" '#include "pending/widgets/PendingPanel.h"'
expect_widget refuse panels "$panel" '#include "delegation/Delegation.h"'
expect_widget refuse panels "$panel" '#include <QNetworkReply>'
# The kit lies under every panel.
expect_widget pass kit "kit" '#include "Widgets.h"'
expect_widget refuse kit "kit" '#include "modules/widgets/ModuleTile.h"'
expect_widget refuse kit "kit" '#include "shell/MainWindow.h"'

# The libraries a library uses lie below it; only the window composes panels.
expect_uses pass logic "clmis_platform:logic;clmis_codec:logic"
expect_uses refuse logic "clmis_platform:logic;clmis_kit:kit"
expect_uses pass kit "clmis_platform:logic"
expect_uses refuse kit "clmis_modules_widgets:panels"
expect_uses pass panels "clmis_modules:logic;clmis_platform_widgets:kit;clmis_kit:kit"
expect_uses refuse panels "clmis_modules:logic;clmis_kit:kit;clmis_pending_widgets:panels"
expect_uses refuse panels "clmis_kit:kit;clmis_shell:window"
expect_uses pass window "clmis_modules_widgets:panels;clmis_pending_widgets:panels;clmis_kit:kit;clmis_startup:logic"
expect_uses refuse window "clmis_kit:kit;clmis_launcher:program"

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
echo "the layer check refuses what lies above a layer or beside a panel; $# program(s) without widgets"
