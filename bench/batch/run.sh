#!/usr/bin/env bash
# Times the batch run against its references on the same files in the same run. The run brings
# everything it wrote onto the disk before it ends, so its reference is a copy that does too.
#   1. 10,000 files of 4 KiB into an empty folder, and 50,000 files of 1 KiB (goal: at most 1.1x
#      cp -r SRC DST && sync -f DST, the durable reference; the ratio to plain cp -r, which syncs
#      nothing, is printed beside it)
#   2. the 10,000 files again onto the existing targets, each replacement synced before it
#      replaces                                           (goal: at most 1.0x rsync -rt
#      --ignore-times --fsync, the durable reference; the ratio to cp -f, which syncs nothing,
#      is printed beside it)
#   3. one file of 1 GiB                                  (goal: within 1.1x of cp SRC DST &&
#      sync -f DST, the durable reference)
#   4. 200 JPEGs of 1920 x 1080 scaled to width 800 on one worker per core (goal: at most 0.6x
#      the same run on one worker, and at most 0.5x mogrify -sample 800x -quality 90; the
#      outputs byte for byte those of one worker)
#   5. one JPEG of 6000 x 4000 to width 1600 on one worker per core (goal: no slower than one
#      worker, which is the run scaling each item in its turn)
# Usage: bench/batch/run.sh <build-dir>
# Environment: TOBRIK_BENCH_DIR (where the work folder is made, default <build-dir>; the work
# folder is removed at the end), ROUNDS (default 7), DURABLE_ROUNDS (default 3, for run 2, whose
# syncs take minutes a round), FILES, FILE_BYTES, MANY_FILES (default 50000), MANY_BYTES (default
# 1024), BIG_BYTES, PHOTOS (default 200), SCALE_ROUNDS (default 3), PARTS (default "copy scale").
# The copies' figures are the median of each round's ratio, the sides of a round timed one after
# the other in turns, since the speed of a shared machine drifts from second to second.
# cp is timed around the process, so its figure includes starting it (about a millisecond); the
# batch run is timed inside the program and leaves out building the list.
set -euo pipefail
build=${1:?usage: $0 <build-dir>}
bench=$build/bench/batch/batch_bench
[ -x "$bench" ] || { echo "no $bench: build the target batch_bench first" >&2; exit 2; }
pictures=$build/bench/imaging/imaging_bench
parts=${PARTS:-copy scale}
parent=${TOBRIK_BENCH_DIR:-$build}
rounds=${ROUNDS:-7}
files=${FILES:-10000}
file_bytes=${FILE_BYTES:-4096}
big_bytes=${BIG_BYTES:-$((1 << 30))}

work=$(mktemp -d "$parent/bench-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/small" "$work/big"

now() { date +%s.%N; }
# Seconds taken by the command given as arguments.
timed() {
    local start end
    start=$(now)
    "$@"
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
# Settles the disk between timings, so that one side's writeback does not slow the other, and
# reads the sources given into the cache again: some machines page out cache left idle for a
# minute (DAMON's reclaim), and a side that found its sources paged out would read the disk.
settle() {
    local folder
    for folder; do find "$folder" -type f -exec cat {} + >/dev/null; done
    sync
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
divide() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", a / b }'; }
# report-ratios name goal reference-name ratio...: the median of the rounds' ratios against a goal
over=0
report_ratios() {
    local name=$1 goal=$2 ref=$3
    shift 3
    awk -v name="$name" -v ratio="$(median "$@")" -v goal="$goal" -v ref="$ref" -v n=$# 'BEGIN {
        printf "%-40s ratio to %-28s %5.2f (median of %d rounds)", name, ref, ratio, n
        if (goal == "-") { printf "\n"; exit 0 }
        printf " (goal <= %s) %s\n", goal, ratio <= goal ? "ok" : "OVER"
        exit ratio > goal }' || over=1
}
# fresh-copies <label> <source-dir>: the run into an empty folder beside cp -r and beside
# cp -r && sync -f, the three sides taking turns at going first.
fresh_copies() {
    local label=$1 source=$2 r side t_cp t_sync t_run durable=() plain=()
    for ((r = 0; r < rounds; r++)); do
        for ((side = 0; side < 3; side++)); do
            case $(((r + side) % 3)) in
            0 | 1) rm -rf "$work/cp" ;;
            2) rm -rf "$work/tobrik" && mkdir "$work/tobrik" ;;
            esac
            settle "$source"
            case $(((r + side) % 3)) in
            0) t_cp=$(timed cp -r "$source" "$work/cp") ;;
            1) t_sync=$(timed sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$source" "$work/cp") ;;
            2) t_run=$("$bench" run "$source" "$work/tobrik") ;;
            esac
        done
        durable+=("$(divide "$t_run" "$t_sync")")
        plain+=("$(divide "$t_run" "$t_cp")")
    done
    diff -rq "$work/cp" "$work/tobrik" >/dev/null || { echo "copies differ" >&2; exit 1; }
    report_ratios "$label" 1.1 "cp -r && sync -f" "${durable[@]}"
    report_ratios "  the same" - "cp -r (no sync)" "${plain[@]}"
}
# One round of both sides; which goes first alternates, so neither always inherits the other's
# writeback. Usage: round <round-number> <cp command...> -- <target-dir for the run> <source-dir>
round() {
    local r=$1 cp_cmd=() target source
    shift
    while [ "$1" != -- ]; do cp_cmd+=("$1"); shift; done
    target=$2 source=$3
    if ((r % 2 == 0)); then
        settle "$source"; cp_times+=("$(timed "${cp_cmd[@]}")")
        settle "$source"; tobrik_times+=("$("$bench" run "$source" "$target")")
    else
        settle "$source"; tobrik_times+=("$("$bench" run "$source" "$target")")
        settle "$source"; cp_times+=("$(timed "${cp_cmd[@]}")")
    fi
}
min() { printf '%s\n' "$@" | sort -g | head -n 1; }
# A goal missed makes the script's exit status 1, after every figure is printed.
report() { # name reference-seconds tobrik-seconds goal (- for none) [reference-name]
    awk -v name="$1" -v cp="$2" -v tobrik="$3" -v goal="$4" -v ref="${5:-cp}" 'BEGIN {
        ratio = tobrik / cp
        printf "%-36s %s %8.3f s   tobrik %8.3f s   ratio %5.2f", name, ref, cp, tobrik, ratio
        if (goal == "-") { printf "\n"; exit 0 }
        printf " (goal <= %s) %s\n", goal, ratio <= goal ? "ok" : "OVER"
        exit ratio > goal }' || over=1
}

if [[ " $parts " == *" copy "* ]]; then
echo "making $files files of $file_bytes bytes and one of $big_bytes bytes in $work"
"$bench" make-files "$work/small" "$files" "$file_bytes"
"$bench" make-file "$work/big/big.dat" "$big_bytes"
cat "$work"/small/* "$work/big/big.dat" >/dev/null # both sides start from a warm cache

# 1. Into an empty folder.
fresh_copies "$files files of $file_bytes bytes into an empty folder" "$work/small"
many=${MANY_FILES:-50000} many_bytes=${MANY_BYTES:-1024}
mkdir "$work/many"
"$bench" make-files "$work/many" "$many" "$many_bytes"
find "$work/many" -type f -exec cat {} + >/dev/null
fresh_copies "$many files of $many_bytes bytes into an empty folder" "$work/many"
rm -rf "$work/many" "$work/cp" "$work/tobrik"
mkdir "$work/cp" "$work/tobrik"
cp "$work"/small/* "$work/cp/"
cp "$work"/small/* "$work/tobrik/"

# 2. Onto the existing targets (the run answers Ignore at the first question), beside rsync, which
# writes each file to a temporary one, fsyncs and renames it, as the run does. Three sides; the
# one that goes first turns round.
command -v rsync >/dev/null || { echo "no rsync: install it (setup.sh --bench)" >&2; exit 2; }
[[ $(rsync --help) == *--fsync* ]] || { echo "this rsync has no --fsync" >&2; exit 2; }
rsync -rt "$work/small/" "$work/rsync/"
cp_times=() tobrik_times=() rsync_times=()
for ((r = 0; r < ${DURABLE_ROUNDS:-3}; r++)); do
    for ((side = 0; side < 3; side++)); do
        settle "$work/small"
        case $(((r + side) % 3)) in
        0) cp_times+=("$(timed cp -f "$work"/small/* "$work/cp/")") ;;
        1) rsync_times+=("$(timed rsync -rt --ignore-times --fsync "$work/small/" "$work/rsync/")") ;;
        2) tobrik_times+=("$("$bench" run "$work/small" "$work/tobrik")") ;;
        esac
    done
done
diff -rq "$work/rsync" "$work/tobrik" >/dev/null || { echo "copies differ" >&2; exit 1; }
rsync_ratios=() cp_ratios=()
for ((r = 0; r < ${#tobrik_times[@]}; r++)); do
    rsync_ratios+=("$(divide "${tobrik_times[r]}" "${rsync_times[r]}")")
    cp_ratios+=("$(divide "${tobrik_times[r]}" "${cp_times[r]}")")
done
report_ratios "$files files onto existing targets" 1.0 "rsync --fsync" "${rsync_ratios[@]}"
report_ratios "  the same" - "cp -f (no sync)" "${cp_ratios[@]}"

rm -rf "$work/cp" "$work/tobrik" "$work/rsync" "$work/small"

# 3. One big file.
cp_times=() tobrik_times=()
for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/cp" "$work/tobrik"
    mkdir "$work/cp" "$work/tobrik"
    round "$r" sh -c 'cp "$1" "$2" && sync -f "$2"' sh "$work/big/big.dat" "$work/cp/" \
        -- "$work/tobrik" "$work/big"
done
cmp "$work/big/big.dat" "$work/tobrik/big.dat" || { echo "big copy differs" >&2; exit 1; }
report "one file of $big_bytes bytes" "$(min "${cp_times[@]}")" "$(min "${tobrik_times[@]}")" 1.1 \
    "cp && sync -f"
fi

# ---- Scaling --------------------------------------------------------------------------------
# Each side is one process, timed from outside (wall, user, system, peak memory); the run's own
# call is also timed inside the program. The best of the rounds counts.
[[ " $parts " == *" scale "* ]] || exit $over
[ -x "$pictures" ] || { echo "no $pictures: build the target imaging_bench first" >&2; exit 2; }
photos=${PHOTOS:-200}
scale_rounds=${SCALE_ROUNDS:-3}
mkdir -p "$work/hd" "$work/one"
echo "making $photos JPEGs of 1920 x 1080 and one of 6000 x 4000"
for ((i = 0; i < photos; i++)); do
    "$pictures" picture 1920 1080 "$((i + 100))" "$work/p.ppm"
    cjpeg -quality 90 -outfile "$work/hd/$(printf %03d "$i").jpg" "$work/p.ppm"
done
"$pictures" picture 6000 4000 7 "$work/p.ppm"
cjpeg -quality 90 -outfile "$work/one/big.jpg" "$work/p.ppm"
rm -f "$work/p.ppm"
cat "$work"/hd/* "$work/one/big.jpg" >/dev/null

# Runs a command as one process; prints "wall user system peak-KiB call" (call: what the
# program printed, or the wall time).
measure() {
    local out
    out=$( { /usr/bin/time -f "%e %U %S %M" "$@" >"$work/stdout"; } 2>&1 | tail -n 1)
    local call
    call=$(cat "$work/stdout")
    echo "$out ${call:-$(echo "$out" | cut -d' ' -f1)}"
}
# best <line>...: the line with the smallest last field
best() { printf '%s\n' "$@" | sort -g -k5 | head -n 1; }
show() { # label line
    echo "$2" | awk -v l="$1" '{ printf "  %-28s call %7.3f s   process %7.3f s   user %7.3f s   sys %6.3f s   peak %7.1f MiB\n", l, $5, $1, $2, $3, $4 / 1024 }'
}
field() { echo "$1" | cut -d' ' -f"$2"; }

one=() many=() mog=()
for ((r = 0; r < scale_rounds; r++)); do
    rm -rf "$work/s1" "$work/sn" "$work/sm"
    mkdir "$work/s1" "$work/sn" "$work/sm"
    settle "$work/hd"; one+=("$(measure "$bench" scale "$work/hd" "$work/s1" 800 1)")
    settle "$work/hd"; many+=("$(measure "$bench" scale "$work/hd" "$work/sn" 800 0)")
    settle "$work/hd"; mog+=("$(measure mogrify -path "$work/sm" -sample 800x -quality 90 "$work"/hd/*.jpg)")
done
diff -rq "$work/s1" "$work/sn" >/dev/null || { echo "one worker and every core wrote different files" >&2; exit 1; }
echo "$photos JPEGs 1920 x 1080 to width 800 ($(nproc) cores); outputs of one worker and of every core identical"
b1=$(best "${one[@]}") bn=$(best "${many[@]}") bm=$(best "${mog[@]}")
show "one worker" "$b1"
show "one worker per core" "$bn"
show "mogrify -sample" "$bm"
report "  every core / one worker, call" "$(field "$b1" 5)" "$(field "$bn" 5)" 0.6 one
report "  every core / one worker, process" "$(field "$b1" 1)" "$(field "$bn" 1)" 0.6 one
report "  every core / mogrify, process" "$(field "$bm" 1)" "$(field "$bn" 1)" 0.5 mogrify

one=() many=()
for ((r = 0; r < scale_rounds; r++)); do
    rm -rf "$work/s1" "$work/sn"
    mkdir "$work/s1" "$work/sn"
    settle "$work/one"; one+=("$(measure "$bench" scale "$work/one" "$work/s1" 1600 1)")
    settle "$work/one"; many+=("$(measure "$bench" scale "$work/one" "$work/sn" 1600 0)")
done
cmp -s "$work/s1/big.jpg" "$work/sn/big.jpg" || { echo "the single file differs" >&2; exit 1; }
echo "one JPEG 6000 x 4000 to width 1600"
b1=$(best "${one[@]}") bn=$(best "${many[@]}")
show "one worker (as before)" "$b1"
show "one worker per core" "$bn"
report "  every core / one worker, call" "$(field "$b1" 5)" "$(field "$bn" 5)" 1.02 one
exit $over
