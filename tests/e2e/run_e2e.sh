#!/usr/bin/env bash
# The real program under a real X server, driven from outside with xdotool: it starts with its
# window at its fixed size, Ctrl+H shows the about box, files added through the real open
# dialog are copied under the pattern typed into the target field, and F10 ends it.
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

# A key that brings up a box of the program's own (captioned "Tobrik" like the window), which
# then closes with Enter.
box_after_key() { # <key> <what>
  xdotool windowfocus --sync "$win" key "$1"
  wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -ge 2 ]]" ||
    fail "no $2"
  xdotool key Return
  wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -eq 1 ]]" ||
    fail "$2 did not close"
}

box_after_key ctrl+h "about box"
box_after_key ctrl+r "refusal of a run with an empty list"

# Two files through the real open dialog, the pattern typed into the target field (Tab from the
# list), and the run copies them under their new names.
xdotool windowfocus --sync "$win" key ctrl+f
wait_for 10 xdotool search --onlyvisible --name '^Open$' || fail "no open dialog"
xdotool type --delay 5 "\"$work/src/a.txt\" \"$work/src/b -x.txt\""
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Open$'" || fail "dialog stayed open"
xdotool windowfocus --sync "$win" key Tab
xdotool type --delay 5 "$work/out/copy_*.?"
box_after_key ctrl+r "report after the run"
[[ "$(cat "$work/out/copy_0.txt" 2>/dev/null)" == "first" ]] || fail "copy_0.txt: $(ls "$work/out")"
[[ "$(cat "$work/out/copy_1.txt" 2>/dev/null)" == "second file" ]] || fail "copy_1.txt"

# F10 ends the program without a question.
xdotool windowfocus --sync "$win" key F10
wait_for 10 bash -c "! kill -0 $pid" || fail "F10 did not end the program"
echo "e2e passed"
