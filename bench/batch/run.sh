#!/usr/bin/env bash
# Times the batch run against cp on the same files in the same run:
#   1. 10,000 files of 4 KiB into an empty folder         (goal: within 1.5x of cp src/* dst/)
#   2. the same files again onto the existing targets     (goal: within 1.5x of cp -f)
#   3. one file of 1 GiB                                  (goal: within 1.1x of cp)
# Usage: bench/batch/run.sh <build-dir>
# Environment: TOBRIK_BENCH_DIR (where the work folder is made, default <build-dir>; the work
# folder is removed at the end), ROUNDS (default 7; the best round of each side counts), FILES,
# FILE_BYTES, BIG_BYTES.
# cp is timed around the process, so its figure includes starting it (about a millisecond); the
# batch run is timed inside the program and leaves out building the list.
set -euo pipefail
build=${1:?usage: $0 <build-dir>}
bench=$build/bench/batch/batch_bench
[ -x "$bench" ] || { echo "no $bench: build the target batch_bench first" >&2; exit 2; }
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
# Settles the disk between timings, so that one side's writeback does not slow the other.
settle() { sync; }
# One round of both sides; which goes first alternates, so neither always inherits the other's
# writeback. Usage: round <round-number> <cp command...> -- <target-dir for the run> <source-dir>
round() {
    local r=$1 cp_cmd=() target source
    shift
    while [ "$1" != -- ]; do cp_cmd+=("$1"); shift; done
    target=$2 source=$3
    if ((r % 2 == 0)); then
        settle; cp_times+=("$(timed "${cp_cmd[@]}")")
        settle; tobrik_times+=("$("$bench" run "$source" "$target")")
    else
        settle; tobrik_times+=("$("$bench" run "$source" "$target")")
        settle; cp_times+=("$(timed "${cp_cmd[@]}")")
    fi
}
min() { printf '%s\n' "$@" | sort -g | head -n 1; }
report() { # name cp-seconds tobrik-seconds goal
    awk -v name="$1" -v cp="$2" -v tobrik="$3" -v goal="$4" 'BEGIN {
        ratio = tobrik / cp
        printf "%-36s cp %8.3f s   tobrik %8.3f s   ratio %5.2f (goal <= %s) %s\n",
            name, cp, tobrik, ratio, goal, ratio <= goal ? "ok" : "OVER" }'
}

echo "making $files files of $file_bytes bytes and one of $big_bytes bytes in $work"
"$bench" make-files "$work/small" "$files" "$file_bytes"
"$bench" make-file "$work/big/big.dat" "$big_bytes"
cat "$work"/small/* "$work/big/big.dat" >/dev/null # both sides start from a warm cache

# 1. Into an empty folder.
cp_times=() tobrik_times=()
for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/cp" "$work/tobrik"
    mkdir "$work/cp" "$work/tobrik"
    round "$r" cp "$work"/small/* "$work/cp/" -- "$work/tobrik" "$work/small"
done
diff -rq "$work/cp" "$work/tobrik" >/dev/null || { echo "copies differ" >&2; exit 1; }
report "$files files into an empty folder" "$(min "${cp_times[@]}")" "$(min "${tobrik_times[@]}")" 1.5

# 2. Onto the existing targets (the run answers Ignore at the first question).
cp_times=() tobrik_times=()
for ((r = 0; r < rounds; r++)); do
    round "$r" cp -f "$work"/small/* "$work/cp/" -- "$work/tobrik" "$work/small"
done
report "$files files onto existing targets" "$(min "${cp_times[@]}")" "$(min "${tobrik_times[@]}")" 1.5

rm -rf "$work/cp" "$work/tobrik" "$work/small"

# 3. One big file.
cp_times=() tobrik_times=()
for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/cp" "$work/tobrik"
    mkdir "$work/cp" "$work/tobrik"
    round "$r" cp "$work/big/big.dat" "$work/cp/" -- "$work/tobrik" "$work/big"
done
cmp "$work/big/big.dat" "$work/tobrik/big.dat" || { echo "big copy differs" >&2; exit 1; }
report "one file of $big_bytes bytes" "$(min "${cp_times[@]}")" "$(min "${tobrik_times[@]}")" 1.1
