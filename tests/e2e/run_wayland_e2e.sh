#!/usr/bin/env bash
# The real program on a real Wayland compositor: weston's headless backend in a private runtime
# folder, a private D-Bus session for the accessibility bus, no X display anywhere. The driver
# (wayland_driver.py) sees the window through AT-SPI and does a run through it.
# Usage: run_wayland_e2e.sh <tobrik> <weston> <python3 with AT-SPI>
set -uo pipefail
tobrik=$1
weston=$2
python=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
weston_pid=
trap '[[ -n $weston_pid ]] && kill $weston_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; [[ -f $work/weston.log ]] && tail -n 20 "$work/weston.log"; exit 1; }

# The test's own environment, whatever the caller's session is.
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET QT_QPA_PLATFORM XDG_SESSION_TYPE LC_ALL LANGUAGE
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export LANG=C.UTF-8
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$weston" --backend=headless-backend.so --socket=tobrik-e2e --idle-time=0 --width=1280 \
  --height=1024 --log="$work/weston.log" >/dev/null 2>&1 &
weston_pid=$!
for ((i = 0; i < 100; i++)); do
  [[ -S $XDG_RUNTIME_DIR/tobrik-e2e ]] && break
  kill -0 $weston_pid 2>/dev/null || fail "weston ended"
  sleep 0.1
done
[[ -S $XDG_RUNTIME_DIR/tobrik-e2e ]] || fail "weston opened no socket"
export WAYLAND_DISPLAY=tobrik-e2e
# The headless backend has no seat, and Qt 6.4's Wayland input method then crashes as soon as an
# edit line with the focus draws its cursor (as in the file dialog); the compose input method,
# what a desktop without an input method server has, stands in.
export QT_IM_MODULE=compose

# A Russian desktop for the driver's last start: its locale made here, in a folder of the test's
# own, whether the system has generated it or not.
export TOBRIK_E2E_LOCPATH=$work/locales
mkdir "$TOBRIK_E2E_LOCPATH"
localedef -i ru_RU -f UTF-8 "$TOBRIK_E2E_LOCPATH/ru_RU.UTF-8" >/dev/null 2>&1 ||
  [[ -f $TOBRIK_E2E_LOCPATH/ru_RU.UTF-8/LC_CTYPE ]] ||
  fail "localedef could not make ru_RU.UTF-8 (the locales package)"

mkdir "$work/driver"
dbus-run-session -- "$python" "$here/wayland_driver.py" "$tobrik" "$work/driver"
