#!/usr/bin/env bash
# with-screen-reader.sh CMD...: runs CMD as for the user of a screen reader, on the X display it is given: in a D-Bus
# session of its own with the accessibility bus (at-spi-bus-launcher) and a listener registered for the events a
# screen reader asks for, with Qt's accessibility bridge on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ "${1:-}" != --in-session ]]; then
    exec dbus-run-session -- "$0" --in-session "$@"
fi
shift
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
listening="$(mktemp)"
python3_with_dbus=/usr/bin/python3 # Debian's python3-dbus and python3-gi, whatever python3 is first on PATH
"$python3_with_dbus" "$here/screen-reader-listener.py" >"$listening" &
listener=$!
trap 'kill "$listener" "$launcher" 2>/dev/null; rm -f "$listening"' EXIT
for _ in $(seq 100); do
    grep -q listening "$listening" && break
    kill -0 "$listener" 2>/dev/null || { echo "with-screen-reader.sh: the listener did not start" >&2; exit 1; }
    sleep 0.1
done
grep -q listening "$listening" || { echo "with-screen-reader.sh: the listener did not register" >&2; exit 1; }
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
