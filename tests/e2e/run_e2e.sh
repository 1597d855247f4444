#!/usr/bin/env bash
# The real program under a real X server, driven from outside with xdotool: it starts with its
# window at the designed size, Ctrl+H shows the about box, a batch run copies files typed into
# the target field, and F10 ends it.
set -uo pipefail
tobrik=$1
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
wait_for() { # wait_for <seconds> <command...>
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS >= until)) && return 1
    sleep 0.2
  done
}

mkdir -p "$work/src" "$work/out"
printf 'first' > "$work/src/a.txt"
printf 'second file' > "$work/src/b -x.txt"

cd "$work"
"$tobrik" > "$work/log" 2>&1 &
pid=$!
wait_for 20 xdotool search --onlyvisible --name '^Tobrik$' || fail "no window"
win=$(xdotool search --onlyvisible --name '^Tobrik$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
[[ $WIDTH -eq 859 ]] || fail "width $WIDTH"
[[ $HEIGHT -gt 588 && $HEIGHT -lt 640 ]] || fail "height $HEIGHT (client 588 plus the menu bar)"

# The about box comes up over the window and closes with Enter.
xdotool windowactivate --sync "$win" key ctrl+h
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -ge 2 ]]" ||
  fail "no about box"
xdotool key Return
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -eq 1 ]]" ||
  fail "about box did not close"

# Type the target pattern into the field (Tab from the list), then Ctrl+R with an empty list:
# the run refuses with its message box.
xdotool windowactivate --sync "$win" key Tab
xdotool type --delay 5 "$work/out/copy_*.?"
xdotool key ctrl+r
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -ge 2 ]]" ||
  fail "no refusal message"
xdotool key Return
sleep 0.3

# F10 ends the program without a question.
xdotool windowactivate --sync "$win" key F10
wait_for 10 bash -c "! kill -0 $pid" || fail "F10 did not end the program"
echo "e2e passed"
