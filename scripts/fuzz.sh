#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer),
# replays the corpus kept in fuzz/corpus/<target>/ and the long hostile files described in
# fuzz/long/<target>/ (every input once: the same run every time), then fuzzes each target for the
# given seconds from that corpus and the seeds fuzz/make_seeds.sh writes. The long files (tens of
# MB, seconds each) are replayed only: fuzzing reaches such lengths from the short descriptions
# among the seeds, whose counts the targets' mutator scales. Fails on any finding; the input is
# left in the build folder, and goes into fuzz/corpus/<target>/ together with its fix (a long one,
# as its description, into fuzz/long/<target>/).
# Usage: scripts/fuzz.sh [seconds]   (default 20; 0 replays only)
#        scripts/fuzz.sh --minimise  rebuilds fuzz/corpus from it, the seeds and what fuzzing
#                                    found so far: the smallest set with the same coverage
# Environment: TOBRIK_FUZZ_BUILD (default ./build-fuzz), FUZZ_TARGETS (default: all seven).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minimise=false
seconds=20
case ${1:-} in
  --minimise) minimise=true ;;
  "") ;;
  *[!0-9]*) echo "usage: $0 [seconds | --minimise]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac
build=${TOBRIK_FUZZ_BUILD:-$root/build-fuzz}
targets=(${FUZZ_TARGETS:-bmp_reader jpeg_reader exif_patch resize_file expand_target_name str_to_int path_bytes})
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/setup.sh --full)" >&2; exit 2; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIK_FUZZ=ON \
    -DTOBRIK_TESTS=OFF -DTOBRIK_BENCH=OFF "${launcher[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
"$root/fuzz/make_seeds.sh" "$build/seeds" >/dev/null

# Qt's one-time allocations are not leaks of ours; everything else a sanitizer sees is a finding.
export ASAN_OPTIONS=detect_leaks=0
limits=(-timeout=30 -rss_limit_mb=2560)
status=0
for t in "${targets[@]}"; do
  fuzzer=$build/fuzz/fuzz_$t
  kept=$root/fuzz/corpus/$t
  mkdir -p "$kept" "$build/corpus/$t" "$build/findings/$t"
  if $minimise; then
    fresh=$(mktemp -d)
    "$fuzzer" -merge=1 "${limits[@]}" "$fresh" "$kept" "$build/seeds/$t" "$build/corpus/$t" \
      >"$build/merge_$t.log" 2>&1 || { tail -n 30 "$build/merge_$t.log"; exit 1; }
    rm -rf "$kept"
    mv "$fresh" "$kept"
    chmod 755 "$kept"
    echo "-- fuzz_$t: $(find "$kept" -type f | wc -l) inputs, $(du -sk "$kept" | cut -f1) KiB"
    continue
  fi
  echo "-- fuzz_$t: the kept corpus, then ${seconds}s of fuzzing"
  mapfile -t inputs < <(find "$kept" "$root/fuzz/long/$t" -type f 2>/dev/null | sort)
  if ((${#inputs[@]})) && ! "$fuzzer" "${limits[@]}" "${inputs[@]}" >"$build/replay_$t.log" 2>&1; then
    tail -n 60 "$build/replay_$t.log"
    echo "fuzz.sh: fuzz_$t fails on an input of fuzz/corpus/$t or fuzz/long/$t" >&2
    status=1
    continue
  fi
  ((seconds > 0)) || continue
  # A slow input (a long stream) is mutated less often than a quick one, in proportion.
  if ! "$fuzzer" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
      -entropic_scale_per_exec_time=1 \
      -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$kept" "$build/seeds/$t" \
      >"$build/fuzz_$t.log" 2>&1; then
    tail -n 60 "$build/fuzz_$t.log"
    echo "fuzz.sh: fuzz_$t found a fault; the input is in $build/findings/$t/" >&2
    status=1
    continue
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "$build/fuzz_$t.log" | tr '\n' ' '
  echo
done
exit $status
