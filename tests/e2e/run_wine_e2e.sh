#!/usr/bin/env bash
# The real tobrik.exe under wine on an X server (run it inside xvfb-run), driven from outside with
# xdotool beside the Linux build's program: the folder given on the command line fills the list;
# the folder browser and the mask prompt fill the target field; the run copies the files under
# the mask; then, with "Менять размер" on and a width of 64, it scales the JPEG. What tobrik.exe
# wrote is byte for byte what the Linux program wrote.
# With --bench it times instead, for scale (wine is not Windows): the copy of 10,000 files of
# 4 KiB and the scaling of 100 HD photos to 1280 pixels wide, from Ctrl+R to the closing box, by
# each program in turn, the median of TOBRIK_BENCH_ROUNDS rounds (3; each prints as it ends).
#   run_wine_e2e.sh [--bench] <tobrik.exe> <wine64> <Linux tobrik> <openbox>
# WINEPREFIX and WINEPATH as for the tests under wine.
set -uo pipefail
bench=false
[[ ${1:-} == --bench ]] && { bench=true; shift; }
exe=$1
wine=$2
linux=$3
openbox=$4
work=$(mktemp -d)
pid=
wm=
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE QT_QPA_PLATFORM
trap 'kill $pid $wm 2>/dev/null; [[ -n ${TOBRIK_E2E_KEEP:-} ]] || rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; [[ -n ${TOBRIK_E2E_SHOT:-} ]] && import -window root "$TOBRIK_E2E_SHOT"; exit 1; }
wait_for() { # wait_for <seconds> <command...>
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS >= until)) && return 1
    sleep 0.2
  done
}

"$openbox" --sm-disable > "$work/wm.log" 2>&1 &
wm=$!
wait_for 20 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  fail "openbox did not start"

client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# Ctrl+D: the folder browser takes the folder typed, then the mask prompt the mask.
set_target() { # <folder as the program writes it> <mask>
  xdotool windowfocus --sync "$win" key ctrl+d
  # Qt's own dialog on Linux; on Windows the system's ("Select Folder" under wine).
  wait_for 20 xdotool search --onlyvisible --name '^(Выберите папку|Select Folder)' ||
    fail "no folder browser"
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key Return
  wait_for 20 xdotool search --onlyvisible --name '^Маска файла$' || fail "no mask prompt"
  sleep 0.5
  xdotool type --delay 5 "$2"
  xdotool key Return
  wait_for 20 bash -c "! xdotool search --onlyvisible --name '^Маска файла$'" ||
    fail "prompt stayed"
  [[ $(xdotool search --onlyvisible --name '^Маска файла$|^(Выберите папку|Select Folder)' |
    wc -l) -eq 0 ]] || fail "a dialog stayed"
}
# A box of the program's own, captioned "Tobrik" like the window: narrower than the progress
# window of a long run, which has the same caption.
box_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Tobrik$'); do
    [[ $w == "$win" ]] && continue
    (($(xwininfo -id "$w" | awk '/Width:/{print $2}') < 360)) && { echo "$w"; return 0; }
  done
  return 1
}
# Ctrl+R, then Enter on each box until the window stands alone; run_ms is how long the run took
# until its first box (to a fifth of a second).
run_ms=0
run_batch() {
  local begun box
  xdotool windowfocus --sync "$win" key ctrl+r
  begun=$(date +%s%N)
  wait_for 600 box_window || fail "no box after the run"
  run_ms=$((($(date +%s%N) - begun) / 1000000))
  while box=$(box_window); do
    xdotool windowfocus --sync "$box" key Return
    sleep 0.5
  done
  wait_for 20 bash -c "[[ \$(xdotool search --onlyvisible --name '^Tobrik$' | wc -l) -eq 1 ]]" ||
    fail "a window stayed after the run"
}

start() { # <what> <folder whose files fill the list> <program...>
  local what=$1 files=$2
  shift 2
  (cd "$work" && exec "$@" "$files" > "$work/$what.log" 2>&1) &
  pid=$!
  wait_for 120 xdotool search --onlyvisible --name '^Tobrik$' || fail "$what: no window"
  win=$(xdotool search --onlyvisible --name '^Tobrik$' | head -1)
  xdotool windowmove --sync "$win" 0 0
  sleep 1
}
# "Менять размер", "Пропорционально W" and the width, as the window lays them out.
resize_to_width() { # <width>
  local cx cy cw ch
  read -r cx cy cw ch < <(client_geometry "$win")
  local menu_h=$((ch - 588))
  xdotool mousemove $((cx + 16 + 10)) $((cy + menu_h + 33 + 144 + 8)) click 1
  xdotool mousemove $((cx + 16 + 10)) $((cy + menu_h + 33 + 160 + 8)) click 1
  xdotool mousemove $((cx + 88 + 20)) $((cy + menu_h + 33 + 214 + 10)) click 1
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
}
end() { # <what>
  xdotool windowfocus --sync "$win" key F10
  wait_for 20 bash -c "! kill -0 $pid" || fail "$1 did not end on F10"
  pid=
}

# How each program names a folder here.
linux_name() { printf '%s' "$1"; }
windows_name() { printf 'Z:%s' "${1//\//\\}"; }

if $bench; then
  mkdir -p "$work/many" "$work/photos"
  head -c $((4096 * 10000)) /dev/urandom | split -b 4096 -a 5 -d - "$work/many/f"
  { printf 'P6\n1920 1080\n255\n'
    head -c $((1920 * 1080 * 3)) < <(while :; do printf '\x10\x80\xf0\x33\x99\x20\x05\xc0\x77\x40\xe0'; done)
  } 2>/dev/null | cjpeg -quality 90 > "$work/hd.jpg" || fail "no cjpeg"
  for n in $(seq -w 0 99); do cp "$work/hd.jpg" "$work/photos/p$n.jpg"; done
  declare -A times
  rounds=${TOBRIK_BENCH_ROUNDS:-3}
  for round in $(seq 1 "$rounds"); do
    for who in linux windows; do
      program=("$linux")
      [[ $who == windows ]] && program=("$wine" "$exe")
      for job in copy scale; do
        out=$work/out-$who-$job-$round
        mkdir -p "$out"
        if [[ $job == copy ]]; then
          start "$who" "$("${who}_name" "$work/many")" "${program[@]}"
        else
          start "$who" "$("${who}_name" "$work/photos")" "${program[@]}"
          resize_to_width 1280
        fi
        mask="c*.bin" # the files have no extension, and Windows takes no '?' in a name
        [[ $job == scale ]] && mask="*.?"
        set_target "$("${who}_name" "$out")" "$mask"
        run_batch
        times[$who-$job]+="$run_ms "
        echo "[ measured ] round $round: $who $job $run_ms ms"
        end "$who"
        expected=10000
        [[ $job == scale ]] && expected=100
        [[ $(find "$out" -type f | wc -l) -eq $expected ]] ||
          fail "$who $job wrote $(find "$out" -type f | wc -l) files"
        rm -rf "$out"
      done
    done
  done
  median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n "$(((rounds + 1) / 2))p"; }
  for job in copy scale; do
    l=$(median "${times[linux-$job]}") w=$(median "${times[windows-$job]}")
    what="copy of 10,000 files of 4 KiB"
    [[ $job == scale ]] && what="scaling of 100 HD photos to 1280 wide"
    printf '[ measured ] %s: Linux build %d ms, tobrik.exe under wine %d ms (%s), ratio %s\n' \
      "$what" "$l" "$w" "${times[windows-$job]% }" "$(awk -v a="$w" -v b="$l" 'BEGIN{printf "%.2f", a / b}')"
  done
  exit 0
fi

mkdir -p "$work/src"
printf 'first' > "$work/src/a.txt"
printf 'second file' > "$work/src/b -x.txt"
{ printf 'P6\n320 240\n255\n'; head -c 230400 /dev/urandom; } > "$work/photo.ppm"
cjpeg -quality 90 -outfile "$work/src/photo.jpg" "$work/photo.ppm" || fail "no cjpeg"
for who in linux windows; do
  program=("$linux")
  [[ $who == windows ]] && program=("$wine" "$exe")
  mkdir -p "$work/$who/copies" "$work/$who/scaled"
  start "$who" "$("${who}_name" "$work/src")" "${program[@]}"
  set_target "$("${who}_name" "$work/$who/copies")" "copy_*.?"
  run_batch
  resize_to_width 64
  set_target "$("${who}_name" "$work/$who/scaled")" "s_*.?"
  run_batch
  end "$who"
done

for f in copies/copy_0.txt copies/copy_1.txt copies/copy_2.jpg scaled/s_2.jpg; do
  [[ -f $work/linux/$f ]] || fail "the Linux program wrote no $f: $(cd "$work/linux" && find . -type f)"
  cmp -s "$work/linux/$f" "$work/windows/$f" ||
    fail "tobrik.exe wrote $f otherwise: $(cd "$work/windows" && find . -type f)"
done
cmp -s "$work/src/photo.jpg" "$work/windows/copies/copy_2.jpg" || fail "the copy is not the photo"
[[ $(find "$work/windows" -type f | wc -l) -eq 4 ]] ||
  fail "tobrik.exe wrote more: $(cd "$work/windows" && find . -type f)"
size=$(djpeg -pnm "$work/windows/scaled/s_2.jpg" | head -c 20 | sed -n 2p)
[[ $size == "64 48" ]] || fail "the scaled photo is $size"
echo "PASS: tobrik.exe under wine wrote what the Linux program wrote (copies and a scaled photo)"
