#!/usr/bin/env bash
# Times the resizer against the reference tools, side by side in one run, on pictures it makes:
#   1. a 24-megapixel JPEG (6000 × 4000) to width 1600
#      goal: within 1.15x of  djpeg -dct float (full-size decode) + cjpeg of the 1600-wide image
#   2. a 4000 × 3000 24-bit BMP to width 1600
#      goal: faster than ImageMagick's  convert -sample 1600x -quality 90,
#            and within 1.5x of  reading the file (cat) + cjpeg of the 1600-wide image,
#            whole process
#   3. peak memory of one call (maximum resident size of the whole process, /usr/bin/time -v)
#      goal, the JPEG of 1: the new image + the encoded stream + 16 MiB (the file is streamed)
#      goal, the BMP of 2: the new image + 16 MiB
#   4. 200 JPEGs of 1920 × 1080 to width 800, one ResizeImageFile call after another
#      goal: within 1.15x of a serial  djpeg -dct float | cjpeg  loop over the same files
#   5. the same 200 JPEGs with a 20 KB EXIF segment, which the copies keep
#      goal: within 1.02x of the same calls on the JPEGs without it, a file of each in turn
#   6. the preview of every file of the fuzz corpora and of a tiny progressive JPEG declaring
#      18900 x 18900 padded with 700 KB of zeros (after its end, and inside its last scan), each
#      as a .jpg and as a .bmp
#      goal: the slowest within 0.5 s, the time a click on an entry may keep the window
#   7. instructions (callgrind) of one call, the JPEG of 1 to widths 1600, 800, 400 and 200,
#      beside the same call transforming every block (imaging_bench resize ... every-block), the
#      same call of the build in BEFORE when set, and a djpeg -dct float decode plus a cjpeg of
#      the new image (whole processes, for scale)
#      goal, against every block and against BEFORE: 400 wide at most 0.87x, 200 wide at most
#            0.90x, 1600 and 800 no higher (small widths skip the inverse DCT of blocks that
#            nothing samples; at these two every block holds a sampled pixel)
# Builds nothing. Usage: bench/imaging/run.sh <build-dir>
# Figures are medians, so that a busy machine disturbs them less.
# Environment: TOBRIK_BENCH_DIR (work folder, default: a new temporary folder, removed at the
# end), RUNS (hyperfine runs for 1 and 2, default 15), BATCH_RUNS (default 3), BATCH_FILES
# (default 200), EXIF_RUNS (runs of 5, default 7), SECTIONS (default "1 2 3 4 5 6 7"), BEFORE (a
# build folder holding bench/imaging/imaging_bench of the code to compare with in 7).
# "process" figures time whole processes (ours starts Qt's libraries, about 8 ms, which the
# program that calls the resizer has long loaded); "call" figures are measured inside our program
# around the ResizeImageFile calls. The goals are judged on the call; both are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: $0 <build-dir>}
bench=$build/bench/imaging/imaging_bench
[ -x "$bench" ] || { echo "no $bench: build the target imaging_bench first" >&2; exit 2; }
for tool in djpeg cjpeg hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh --bench)" >&2; exit 2; }
done
# ImageMagick 6 as Debian installs it; a wrapper of the same name may stand earlier in PATH.
convert=
for c in /usr/bin/convert-im6.q16 /usr/bin/convert /usr/bin/magick; do
    [ -x "$c" ] && { convert=$c; break; }
done
runs=${RUNS:-15}
batch_runs=${BATCH_RUNS:-3}
batch_files=${BATCH_FILES:-200}
exif_runs=${EXIF_RUNS:-7}
want() { [[ " ${SECTIONS:-1 2 3 4 5 6 7} " == *" $1 "* ]]; }
if [ -n "${TOBRIK_BENCH_DIR:-}" ]; then
    work=$TOBRIK_BENCH_DIR
    rm -rf "$work"
    mkdir -p "$work"
else
    work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
cd "$work"

# Median seconds of each command, by hyperfine (no shell between it and the command).
hyper() { # <runs> <json> <commands...>
    local n=$1 json=$2
    shift 2
    hyperfine -N --style none --warmup 2 --runs "$n" --export-json "$json" "$@" >/dev/null
}
median() { # <json> <index>
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"
}
# Median of the "seconds=" figures that our program prints over n runs of it.
call_seconds() { # <n> <args...>
    local n=$1
    shift
    for _ in $(seq "$n"); do "$bench" "$@"; done | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' |
        python3 -c 'import sys,statistics; print(statistics.median(float(l) for l in sys.stdin))'
}
ms() { python3 -c 'import sys; print(f"{float(sys.argv[1])*1000:9.1f} ms")' "$1"; }
ratio() { # <label> <ours> <reference> <goal> <compare: le|lt>
    python3 - "$@" <<'PY'
import sys
label, ours, ref, goal, op = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
r = ours / ref
ok = r <= goal if op == "le" else r < goal
print(f"  {label:<44} {r:6.2f}  (goal {'<=' if op == 'le' else '<'} {goal:g})  {'PASS' if ok else 'MISS'}")
PY
}

echo "== making the pictures in $work"
"$bench" picture 6000 4000 1 big.ppm
cjpeg -quality 90 -outfile big.jpg big.ppm
"$bench" picture 4000 3000 2 big.bmp
mkdir -p hd hd_ours hd_ref
for i in $(seq -w 1 "$batch_files"); do
    "$bench" picture 1920 1080 "$((10#$i + 100))" hd.ppm
    cjpeg -quality 90 -outfile "hd/$i.jpg" hd.ppm
done
rm -f big.ppm hd.ppm
# The new images as the reference encoder's input: our own outputs, decoded.
"$bench" resize big.jpg jpeg1600.jpg 1600 >/dev/null
djpeg -outfile jpeg1600.ppm jpeg1600.jpg
"$bench" resize big.bmp bmp1600.jpg 1600 >/dev/null
djpeg -outfile bmp1600.ppm bmp1600.jpg
"$bench" resize hd/001.jpg hd800.jpg 800 >/dev/null
djpeg -outfile hd800.ppm hd800.jpg
python3 - <<'PY'
import os
print(f"  big.jpg {os.path.getsize('big.jpg') / 1e6:.1f} MB, big.bmp {os.path.getsize('big.bmp') / 1e6:.1f} MB,"
      f" {len(os.listdir('hd'))} JPEGs of 1920 x 1080 ({os.path.getsize('hd/001.jpg') / 1e3:.0f} kB each)")
PY

# Prints our call and process times beside a floor made of reading the source plus cjpeg.
# <source> <read label> <read seconds> <cjpeg seconds> -> sets floor, ours_c
floor_of() {
    ours_c=$(call_seconds "$runs" resize "$1" out.jpg 1600)
    floor=$(python3 -c "print($3 + $4)")
    echo "  ours, call                 $(ms "$ours_c")"
    echo "  ours, process              $(ms "$ours_p")"
    printf '  %-26s %s\n' "$2" "$(ms "$3")"
    echo "  cjpeg of 1600 wide         $(ms "$4")"
    echo "  floor (sum)                $(ms "$floor")"
}

if want 1; then
echo "== 1. 24-megapixel JPEG to width 1600"
hyper "$runs" j.json "$bench resize big.jpg out.jpg 1600" \
    "djpeg -dct float -outfile /dev/null big.jpg" \
    "cjpeg -quality 90 -dct float -baseline -outfile /dev/null jpeg1600.ppm"
ours_p=$(median j.json 0)
floor_of big.jpg "djpeg -dct float (full)" "$(median j.json 1)" "$(median j.json 2)"
ratio "call / floor" "$ours_c" "$floor" 1.15 le
ratio "process / floor" "$ours_p" "$floor" 1.15 le
fi

if want 2; then
echo "== 2. 4000 x 3000 24-bit BMP to width 1600"
commands=("$bench resize big.bmp out.jpg 1600" "cat big.bmp"
    "cjpeg -quality 90 -dct float -baseline -outfile /dev/null bmp1600.ppm")
[ -n "$convert" ] && commands+=("$convert big.bmp -sample 1600x -quality 90 im.jpg")
hyper "$runs" b.json "${commands[@]}"
ours_p=$(median b.json 0)
floor_of big.bmp "cat (read the file)" "$(median b.json 1)" "$(median b.json 2)"
if [ -n "$convert" ]; then
    im_t=$(median b.json 3)
    echo "  convert -sample 1600x      $(ms "$im_t")"
    ratio "process / ImageMagick" "$ours_p" "$im_t" 1 lt
else
    echo "  (ImageMagick not installed: no comparison)"
fi
ratio "call / floor" "$ours_c" "$floor" 1.5 le
ratio "process / floor" "$ours_p" "$floor" 1.5 le
fi

if want 3; then
echo "== 3. peak memory of one call, whole process"
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
if [ -x /usr/bin/time ]; then
    "$bench" picture 8 8 1 tiny.ppm && cjpeg -outfile tiny.jpg tiny.ppm
    idle=$(rss "$bench" resize tiny.jpg tiny_out.jpg 4)
    for source in big.jpg big.bmp; do
        peak=$(rss "$bench" resize "$source" out.jpg 1600)
        python3 - "$peak" "$idle" "$source" out.jpg <<'PY'
import os, sys
peak, idle = int(sys.argv[1]) * 1024, int(sys.argv[2]) * 1024
source, out = sys.argv[3], os.path.getsize(sys.argv[4])
jpeg = source.endswith(".jpg")
image = 1600 * (1066 if jpeg else 1200) * 3
budget = image + (out if jpeg else 0) + 16 * 2**20
mib = lambda b: f"{b / 2**20:7.1f} MiB"
print(f"  {source}: peak (maxrss)     {mib(peak)}")
print(f"  same program, tiny image   {mib(idle)}  (Qt and libjpeg loaded)")
print(f"  the call's own             {mib(peak - idle)}")
parts = f"image {image/2**20:.1f}" + (f" + stream {out/2**20:.1f}" if jpeg else "")
print(f"  budget: {parts} + 16 MiB = {mib(budget)}")
print(f"  {source + ' peak / budget':<44} {peak / budget:6.2f}  (goal <= 1)  {'PASS' if peak <= budget else 'MISS'}")
PY
    done
else
    echo "  /usr/bin/time is missing (scripts/setup.sh --bench)"
fi
fi

if want 4; then
echo "== 4. $batch_files JPEGs of 1920 x 1080 to width 800"
loop='for f in hd/*.jpg; do djpeg -dct float "$f" | cjpeg -quality 90 -dct float -baseline > "hd_ref/${f##*/}"; done'
floor_loop='for f in hd/*.jpg; do djpeg -dct float -outfile /dev/null "$f"; cjpeg -quality 90 -dct float -baseline -outfile /dev/null hd800.ppm; done'
hyperfine --style none --warmup 1 --runs "$batch_runs" --export-json h.json \
    "$bench batch hd hd_ours 800" "bash -c '$loop'" "bash -c '$floor_loop'" >/dev/null
ours_p=$(median h.json 0); pipe_t=$(median h.json 1); floor_t=$(median h.json 2)
ours_c=$(call_seconds "$batch_runs" batch hd hd_ours 800)
echo "  ours, calls                $(ms "$ours_c")"
echo "  ours, process              $(ms "$ours_p")"
echo "  djpeg | cjpeg loop         $(ms "$pipe_t")  (encodes full size)"
echo "  djpeg; cjpeg 800 wide loop $(ms "$floor_t")  (two processes a file)"
ratio "calls / djpeg|cjpeg loop" "$ours_c" "$pipe_t" 1.15 le
ratio "process / djpeg|cjpeg loop" "$ours_p" "$pipe_t" 1.15 le
ratio "calls / djpeg;cjpeg-800 loop (for scale)" "$ours_c" "$floor_t" 1.15 le
fi

if want 5; then
echo "== 5. the same $batch_files JPEGs with a 20 KB EXIF segment, to width 800"
# The EXIF a camera writes: IFD0 with the orientation, the Exif IFD with the date, the pixel size
# and a maker note that brings the segment to 20 KB, and IFD1 with a 160 x 90 thumbnail, which
# each copy makes anew; put after each file's JFIF header. hd_exif_plain has the same without
# IFD1, so that the thumbnail's own cost shows apart.
"$bench" picture 160 90 3 thumb.ppm && cjpeg -quality 90 -outfile thumb.jpg thumb.ppm
python3 - hd hd_exif hd_exif_plain thumb.jpg <<'PY'
import os, struct, sys
src, dst, plain_dst, thumb_path = sys.argv[1:5]
thumb = open(thumb_path, "rb").read()
def entry(tag, typ, count, value):
    return struct.pack("<HHII", tag, typ, count, value)
note = bytes((i * 37 + 11) & 255 for i in range(20000))
def body(with_thumbnail):
    ifd1 = 112 + len(note)
    t = b"II" + struct.pack("<HI", 42, 8)
    t += struct.pack("<H", 2) + entry(0x0112, 3, 1, 6) + entry(0x8769, 4, 1, 38)
    t += struct.pack("<I", ifd1 if with_thumbnail else 0)
    t += struct.pack("<H", 4) + entry(0x9003, 2, 20, 92) + entry(0xA002, 4, 1, 1920)
    t += entry(0xA003, 4, 1, 1080) + entry(0x927C, 7, len(note), 112) + struct.pack("<I", 0)
    t += b"2021:07:14 09:30:05\0" + note
    if with_thumbnail:
        t += struct.pack("<H", 3) + entry(0x0103, 3, 1, 6) + entry(0x0201, 4, 1, ifd1 + 42)
        t += entry(0x0202, 4, 1, len(thumb)) + struct.pack("<I", 0) + thumb
    return b"Exif\0\0" + t
for folder, with_thumbnail in ((dst, True), (plain_dst, False)):
    os.makedirs(folder, exist_ok=True)
    b = body(with_thumbnail)
    segment = b"\xFF\xE1" + struct.pack(">H", len(b) + 2) + b
    for name in sorted(os.listdir(src)):
        with open(os.path.join(src, name), "rb") as f:
            jfif = f.read()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(jfif[:20] + segment + jfif[20:])
    print(f"  EXIF segment of {len(segment)} bytes" + (" with its thumbnail" if with_thumbnail else ""))
PY
mkdir -p hd_pairs
# File by file in turn within each run; the median of the runs' ratios is the figure.
pairs_median() { # a_dir b_dir: "a_seconds b_seconds median(b/a)"
    "$bench" pairs "$1" "$2" hd_pairs 800 >/dev/null
    for _ in $(seq "$exif_runs"); do
        "$bench" pairs "$1" "$2" hd_pairs 800
    done | sed -n 's/.*a_seconds=\([0-9.]*\) b_seconds=\([0-9.]*\).*/\1 \2/p' >turns.txt
    python3 - turns.txt <<'PY'
import statistics, sys
turns = [[float(v) for v in l.split()] for l in open(sys.argv[1])]
print(statistics.median(p for p, e in turns), statistics.median(e for p, e in turns),
      statistics.median(e / p for p, e in turns))
PY
}
read -r plain_c exif_c pair_r <<<"$(pairs_median hd hd_exif)"
kept=$(python3 -c 'import glob,sys; print(sum(b"Exif\0\0" in open(f, "rb").read(200) for f in glob.glob("hd_pairs/1*.jpg")))')
thumbs=$(exiftool -q -if '$ThumbnailLength' -p '$ImageWidth' hd_pairs/1*.jpg 2>/dev/null | wc -l)
echo "  without EXIF, calls        $(ms "$plain_c")  (median of $exif_runs)"
echo "  with EXIF, calls           $(ms "$exif_c")  ($kept of $batch_files copies keep it, $thumbs with a new thumbnail)"
echo "  runs, with EXIF / without $(awk '{printf " %.3f", $2 / $1}' turns.txt)"
ratio "with EXIF / without, median of the runs" "$pair_r" 1 1.02 le
read -r _ _ thumb_r <<<"$(pairs_median hd_exif_plain hd_exif)"
ratio "the thumbnail alone: with IFD1 / without (for scale)" "$thumb_r" 1 1.02 le
fi

if want 6; then
echo "6. the preview of hostile files: every file of fuzz/corpus, and a tiny progressive JPEG"
echo "   declaring 18900 x 18900 padded with 700 KB of zeros"
python3 - <<'PY'
import struct, subprocess
# A real progressive stream of an 8 x 8 picture whose frame header then declares 18900 x 18900.
subprocess.run(["cjpeg", "-progressive", "-outfile", "tiny.jpg", "/dev/stdin"],
               input=b"P6\n8 8\n255\n" + bytes(192), check=True)
data = bytearray(open("tiny.jpg", "rb").read())
at = data.index(b"\xFF\xC2")
data[at + 5:at + 9] = struct.pack(">HH", 18900, 18900)
open("padded.jpg", "wb").write(bytes(data) + bytes(700 * 1024))
# The same zeros inside its last scan, before the end of the image.
open("inscan.jpg", "wb").write(bytes(data[:-2]) + bytes(700 * 1024) + bytes(data[-2:]))
PY
mkdir -p preview_tmp
read -r files slowest which <<<"$("$bench" preview preview_tmp padded.jpg inscan.jpg "$root"/fuzz/corpus/*/* |
    sed -n 's/files=\([0-9]*\) max_seconds=\([0-9.]*\) slowest=\(.*\)/\1 \2 \3/p')"
echo "  $files previews, the slowest $(ms "$slowest")  ($(basename "$which"))"
ratio "slowest preview / 0.5 s" "$slowest" 0.5 1 le
fi

if want 7; then
echo "== 7. instructions (callgrind) of one call, big.jpg (6000 x 4000, 4:2:0) to smaller widths"
before=
if [ -n "${BEFORE:-}" ]; then
    before=$BEFORE/bench/imaging/imaging_bench
    [ -x "$before" ] || { echo "no $before: build imaging_bench in BEFORE" >&2; exit 2; }
fi
if command -v valgrind >/dev/null; then
    # Instructions a command executes; with a function's name, only inside its calls.
    instructions() { # <out> <function or -> <command...>
        local out=$1 only=$2
        shift 2
        local toggle=()
        [ "$only" != - ] && toggle=(--toggle-collect="$only")
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "${toggle[@]}" "$@" 2>&1 >/dev/null |
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p' >"$out"
    }
    call='tobrik::ScaleImageFile*'
    instructions djpeg.ir - djpeg -dct float -outfile /dev/null big.jpg &
    for w in 1600 800 400 200; do
        instructions "ours$w.ir" "$call" "$bench" resize big.jpg "ours$w.jpg" "$w" &
        instructions "every$w.ir" "$call" "$bench" resize big.jpg "every$w.jpg" "$w" every-block &
        if [ -n "$before" ]; then
            instructions "before$w.ir" "$call" "$before" resize big.jpg "before$w.jpg" "$w" &
        fi
        wait
        djpeg -outfile "ours$w.ppm" "ours$w.jpg"
        instructions "cjpeg$w.ir" - cjpeg -quality 90 -dct float -baseline -outfile /dev/null "ours$w.ppm"
        cmp -s "ours$w.jpg" "every$w.jpg" || echo "  $w wide: the new image differs from every block's"
        if [ -n "$before" ] && ! cmp -s "ours$w.jpg" "before$w.jpg"; then
            echo "  $w wide: the new image differs from BEFORE's"
        fi
    done
    python3 - "$before" <<'PY'
import sys
have_before = sys.argv[1] != ""
read = lambda name: int(open(name).read().split()[0])
djpeg = read("djpeg.ir")
# Where every block holds a sampled pixel nothing is skipped; knowing so costs a few hundred
# instructions, so "no higher" allows 1e-5.
goals = {1600: 1.00001, 800: 1.00001, 400: 0.87, 200: 0.90}
print(f"  djpeg -dct float (full)    {djpeg:,} instructions")
for w, goal in goals.items():
    ours, every, cjpeg = read(f"ours{w}.ir"), read(f"every{w}.ir"), read(f"cjpeg{w}.ir")
    ref = djpeg + cjpeg
    print(f"  {w:>4} wide: ours {ours:,}, every block transformed {every:,}, djpeg + cjpeg {ref:,}"
          + (f", BEFORE {read(f'before{w}.ir'):,}" if have_before else ""))
    rows = [("ours / every block transformed", ours / every)]
    if have_before:
        rows.append(("ours / BEFORE", ours / read(f"before{w}.ir")))
    for label, r in rows:
        print(f"  {f'{w} wide, {label}':<44} {r:8.5f}  (goal <= {goal:g})  {'PASS' if r <= goal else 'MISS'}")
    print(f"  {f'{w} wide, ours / djpeg + cjpeg (for scale)':<44} {ours / ref:8.5f}")
PY
else
    echo "  valgrind is missing (scripts/setup.sh --bench)"
fi
fi
