#!/usr/bin/env bash
# The real program under a real X server and window manager (openbox), driven from outside with
# xdotool: it starts with its window at its fixed size; the title bar offers maximize and the
# frame cannot be dragged to another size; maximized, the window fills the screen; the about box,
# the replace question and the mask prompt stand in the middle of the screen; files added through
# the real open dialog are copied under the pattern typed into the target field; F10 ends it.
set -uo pipefail
tobrik=$1
openbox=$2
work=$(mktemp -d)
pid=
# The test's own environment, whatever the caller's is (a root shell, env -i): a UTF-8 locale, in
# which the windows' Russian titles are matched; a private runtime folder; X11 only.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE
trap 'kill $pid $wm 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; [[ -n ${TOBRIK_E2E_SHOT:-} ]] && import -window root "$TOBRIK_E2E_SHOT"; exit 1; }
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
# A photo that takes a while to scale; forty of them make a run long enough for its progress
# window however fast the scaling gets (it shows after half a second).
{ printf 'P6\n4000 3000\n255\n'; head -c 36000000 /dev/urandom; } > "$work/big.ppm"
cjpeg -quality 90 -outfile "$work/big.jpg" "$work/big.ppm" || fail "no cjpeg"
rm "$work/big.ppm"

# The window manager first: it owns the frames from the start.
"$openbox" --sm-disable > "$work/wm.log" 2>&1 &
wm=$!
wait_for 20 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  fail "openbox did not start"
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[1], d[2]}')

# Absolute place and size of a window's client area: X Y W H.
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
# The window's middle is the screen's, give or take its frame (a title bar of some 20 pixels).
# A box is visible before the window manager has placed it, so its place is waited for.
is_centred() { # <window>
  local x y w h
  read -r x y w h < <(client_geometry "$1")
  local dx=$((x + w / 2 - screen_w / 2)) dy=$((y + h / 2 - screen_h / 2))
  ((dx * dx <= 400 && dy * dy <= 900))
}
expect_centred() { # <window> <what>
  wait_for 5 is_centred "$1" && return 0
  local x y w h
  read -r x y w h < <(client_geometry "$1")
  fail "$2 not centred on the ${screen_w}x$screen_h screen: ${w}x$h at $x,$y"
}
# The newest visible window with that title other than the main window.
other_window() { xdotool search --onlyvisible --name "$1" | grep -vx "$win" | tail -1; }
# A modal box's title bar offers closing it and nothing else. The program asks for that (Motif
# hints: functions and buttons without minimize and maximize). Openbox takes maximize away from a
# box of one size, though it still draws the button; it keeps minimize on every window whatever
# is asked, and minimizes the program with the box.
expect_modal_frame() { # <window> <what>
  local actions functions decorations
  IFS=', ' read -r _ functions decorations _ < <(xprop -id "$1" _MOTIF_WM_HINTS | sed 's/.*= //')
  (((functions & 0x39) == 0x20 && (decorations & 0x61) == 0)) ||
    fail "$2 asks for more than a modal box: $(xprop -id "$1" _MOTIF_WM_HINTS)"
  actions=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS)
  [[ $actions == *_NET_WM_ACTION_CLOSE* ]] || fail "$2 cannot be closed: $actions"
  [[ $actions != *MAXIMIZE* && $actions != *_NET_WM_ACTION_RESIZE* ]] ||
    fail "$2 can be maximized or resized: $actions"
}

cd "$work"
"$tobrik" > "$work/log" 2>&1 &
pid=$!
wait_for 20 xdotool search --onlyvisible --name '^Tobrik$' || fail "no window"
win=$(xdotool search --onlyvisible --name '^Tobrik$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
[[ $WIDTH -eq 859 ]] || fail "width $WIDTH"
[[ $HEIGHT -gt 588 && $HEIGHT -lt 640 ]] || fail "height $HEIGHT (client 588 plus the menu bar)"
normal_h=$HEIGHT

# The title bar offers maximize, although the frame keeps its size.
xprop -id "$win" _NET_WM_ALLOWED_ACTIONS | grep -q _NET_WM_ACTION_MAXIMIZE_HORZ ||
  fail "no maximize: $(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)"

# Dragging the frame's bottom edge and its corner leaves the size as it was, and the window where
# it was and active.
read -r cx cy cw ch < <(client_geometry "$win")
IFS=', ' read -r fl fr ft fb < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //')
for grip in "$((cx + cw / 2)) $((cy + ch + fb / 2))" "$((cx + cw + fr - 2)) $((cy + ch + fb / 2))"; do
  read -r gx gy <<<"$grip"
  # Held still before the release, as a hand does: the window undoes the size while the drag
  # still holds the frame.
  xdotool mousemove "$gx" "$gy" mousedown 1 mousemove $((gx + 40)) $((gy + 60)) sleep 0.2 \
    mousemove $((gx + 80)) $((gy + 120)) sleep 1 mouseup 1
  # The window undoes a forced size on its next turn of the event loop; a slow machine may need
  # a moment for that.
  sleep 0.5
  wait_for 5 bash -c "xwininfo -id $win | grep -q 'Width: 859' &&
                      xwininfo -id $win | grep -q 'Height: $normal_h'"
  read -r x y w h < <(client_geometry "$win")
  [[ "$w $h" == "859 $normal_h" ]] || fail "a drag at $gx,$gy resized the window to ${w}x$h"
  [[ "$x $y" == "$cx $cy" ]] || fail "a drag at $gx,$gy moved the window from $cx,$cy to $x,$y"
  [[ "$(xdotool getactivewindow)" == "$win" ]] || fail "a drag at $gx,$gy left the window inactive"
done

# The title bar's maximize button (left of the close button) fills the screen; pressed again it
# gives the fixed size back.
press_maximize() {
  local x y w h
  read -r x y w h < <(client_geometry "$win")
  xdotool mousemove $((x + w + fr - 27)) $((y - ft / 2 - 1)) click 1
}
press_maximize
wait_for 10 bash -c "xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED_HORZ" || fail "not maximized"
wait_for 10 bash -c "xwininfo -id $win | grep -q 'Width: $screen_w'" ||
  fail "maximized but $(xwininfo -id "$win" | grep Width)"
press_maximize
wait_for 10 bash -c "! xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED_HORZ" ||
  fail "maximize did not toggle back"
wait_for 10 bash -c "xwininfo -id $win | grep -q 'Width: 859'" || fail "normal size not restored"

# The boxes below must stand in the middle of the screen, not over the window: move it aside.
xdotool windowmove --sync "$win" 0 0

# A run that takes longer than half a second (a slow disk's sync) shows its progress window,
# captioned the same, for a moment before the report: the box is the one that stays placed.
placed_box() { # <title>; sets box
  box=$(other_window "$1")
  [[ -n $box ]] && is_centred "$box" && sleep 0.3 && [[ $(other_window "$1") == "$box" ]] &&
    is_centred "$box"
}
# A key that brings up a box of the program's own (captioned "Tobrik" like the window), which
# then closes with Enter.
box_after_key() { # <key> <what>
  xdotool windowfocus --sync "$win" key "$1"
  wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -ge 2 ]]" ||
    fail "no $2"
  local box=
  wait_for 10 placed_box '^Tobrik$' || expect_centred "$(other_window '^Tobrik$')" "$2"
  expect_modal_frame "$box" "$2"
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

# The same run again asks before replacing each copy; No (Esc) keeps them.
printf 'mine' > "$work/out/copy_0.txt"
xdotool windowfocus --sync "$win" key ctrl+r
for copy in 0 1; do
  wait_for 10 xdotool search --onlyvisible --name '^Warning$' || fail "no question for copy_$copy"
  question=$(other_window '^Warning$')
  expect_centred "$question" "replace question"
  expect_modal_frame "$question" "replace question"
  xdotool windowfocus --sync "$question" key Escape
  wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Warning$' | grep -qx $question" ||
    fail "question stayed open"
done
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -ge 2 ]]" ||
  fail "no report after the questions"
xdotool key Return
# Gone before Ctrl+D is pressed, which it would otherwise take (a sanitizer build is slow to close it).
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -eq 1 ]]" ||
  fail "the report after the questions stayed"
[[ "$(cat "$work/out/copy_0.txt")" == "mine" ]] || fail "No replaced copy_0.txt"

# Ctrl+D: the folder browser, then the mask prompt in the middle of the screen.
xdotool windowfocus --sync "$win" key ctrl+d
wait_for 30 xdotool search --onlyvisible --name '^Выберите папку' || fail "no folder browser"
mkdir -p "$work/masked"
xdotool type --delay 5 "$work/masked"
xdotool key Return
wait_for 10 xdotool search --onlyvisible --name '^Маска файла$' || fail "no mask prompt"
expect_centred "$(other_window '^Маска файла$')" "mask prompt"
expect_modal_frame "$(other_window '^Маска файла$')" "mask prompt"
xdotool type --delay 5 'm_*.?'
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Маска файла$'" || fail "prompt stayed"
box_after_key ctrl+r "report after the masked run"
[[ -f "$work/masked/m_0.txt" && -f "$work/masked/m_1.txt" ]] || fail "masked: $(ls "$work/masked")"

# A preview that takes a while goes on beside the window: a key pressed meanwhile is answered at
# once, and the preview's own outcome (here its error box) comes when the load ends. The photo
# repeats one of its scans until it has 300, so the preview works through a hundred of them
# before it refuses the file; were the load on the window's thread, its error box would stand
# alone and take the key.
{ printf 'P6\n4000 3000\n255\n'
  head -c 36000000 < <(while :; do printf '\x10\x80\xf0\x33\x99\x20\x05\xc0\x77\x40\xe0\x10\x90'; done)
} > "$work/pattern.ppm" 2>/dev/null
cjpeg -progressive -outfile "$work/pattern.jpg" "$work/pattern.ppm" || fail "no progressive photo"
rm "$work/pattern.ppm"
# Where its scans start: FF DA is never inside coded data (which stuffs each FF) nor in cjpeg's
# tables. The second scan (the luma's lowest frequencies) is repeated.
scans=($(LC_ALL=C grep -obUaP '\xff\xda' "$work/pattern.jpg" | cut -d: -f1))
((${#scans[@]} == 10)) || fail "the progressive photo has ${#scans[@]} scans"
from=${scans[1]} to=${scans[2]}
{ head -c "$to" "$work/pattern.jpg"
  for ((k = 0; k < 290; k++)); do tail -c +$((from + 1)) "$work/pattern.jpg" | head -c $((to - from)); done
  tail -c +$((to + 1)) "$work/pattern.jpg"
} > "$work/slow.jpg"
read -r cx cy cw ch < <(client_geometry "$win")
menu_h=$((ch - 588))
xdotool windowfocus --sync "$win" key ctrl+Delete
xdotool key ctrl+f
wait_for 10 xdotool search --onlyvisible --name '^Open$' || fail "no open dialog"
xdotool type --delay 5 "\"$work/slow.jpg\""
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Open$'" || fail "dialog stayed open"
xdotool mousemove $((cx + 168 + 10)) $((cy + menu_h + 33 + 352 + 8)) click 1 # Вкл.
xdotool mousemove $((cx + 217 + 60)) $((cy + menu_h + 33 + 8)) click 1 # the entry
xdotool windowfocus --sync "$win" key ctrl+h
wait_for 20 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -ge 3 ]]" ||
  fail "the about box and the preview's error box did not both come: the window waited"
for _ in 1 2; do
  xdotool key Return
  sleep 0.5
done
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -eq 1 ]]" ||
  fail "the boxes did not close"
xdotool mousemove $((cx + 168 + 10)) $((cy + menu_h + 33 + 352 + 8)) click 1 # preview off again

# A long run (large photos scaled) shows its progress window, whose title bar offers only
# closing it (which is Cancel); the report follows once it has gone.
for n in $(seq 0 39); do cp "$work/big.jpg" "$work/src/big$n.jpg"; done
read -r cx cy cw ch < <(client_geometry "$win")
menu_h=$((ch - 588))
xdotool windowfocus --sync "$win" key ctrl+Delete
xdotool mousemove $((cx + 16 + 10)) $((cy + menu_h + 33 + 144 + 8)) click 1 # Менять размер
xdotool mousemove $((cx + 16 + 10)) $((cy + menu_h + 33 + 160 + 8)) click 1 # Пропорционально W
xdotool mousemove $((cx + 88 + 20)) $((cy + menu_h + 33 + 214 + 10)) click 1 # Width
# Wide enough that every block of the photos is decoded: at small widths the run skips most of
# them and may end before its progress window could be looked at.
xdotool type --delay 5 "2000"
xdotool key ctrl+f
wait_for 10 xdotool search --onlyvisible --name '^Open$' || fail "no open dialog"
xdotool type --delay 1 "$(for n in $(seq 0 39); do printf '"%s" ' "$work/src/big$n.jpg"; done)"
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Open$'" || fail "dialog stayed open"
xdotool windowfocus --sync "$win" key ctrl+r
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -ge 2 ]]" ||
  fail "nothing shown during the long run"
progress=$(other_window '^Tobrik$')
expect_modal_frame "$progress" "progress window"
# Forty photos take a few seconds here alone, a minute or more on a machine busy with other work.
wait_for 120 bash -c "! xdotool search --onlyvisible --name '^Tobrik$' | grep -qx $progress" ||
  fail "the progress window stayed"
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -ge 2 ]]" ||
  fail "no report after the long run: was the first window the progress window?"
xdotool key Return
# Gone before F10 is pressed, which it would otherwise take (a sanitizer build is slow to close it).
wait_for 10 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -eq 1 ]]" ||
  fail "the report after the long run stayed"
[[ -f "$work/masked/m_9.jpg" ]] || fail "long run: $(ls "$work/masked")"

# F10 ends the program without a question.
xdotool windowfocus --sync "$win" key F10
wait_for 10 bash -c "! kill -0 $pid" || fail "F10 did not end the program"
# With status 0: a sanitizer's report in a sanitizer build ends it with another.
status=0
wait "$pid" || status=$?
pid=
((status == 0)) || fail "the program ended with status $status: $(tail -n 20 "$work/log")"
echo "e2e passed"
