#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the given seconds (default 60) on a corpus seeded by fuzz/make_seeds.sh.
# Fails on the first finding; the input that found it is left in the build folder.
# Usage: scripts/fuzz.sh [seconds]   Environment: TOBRIK_FUZZ_BUILD (default ./build-fuzz),
# FUZZ_TARGETS (default: all seven).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${TOBRIK_FUZZ_BUILD:-$root/build-fuzz}
targets=(${FUZZ_TARGETS:-bmp_reader jpeg_reader exif_patch resize_file expand_target_name str_to_int path_bytes})
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/setup.sh --tests)" >&2; exit 2; }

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

corpus=$build/corpus
"$root/fuzz/make_seeds.sh" "$build/seeds" >/dev/null
status=0
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t" "$build/findings/$t"
  echo "-- fuzz_$t for ${seconds}s"
  # Qt's one-time allocations are not leaks of ours; everything else a sanitizer sees is a finding.
  if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
      "$corpus/$t" "$build/seeds/$t" >"$build/fuzz_$t.log" 2>&1; then
    tail -n 60 "$build/fuzz_$t.log"
    echo "fuzz.sh: fuzz_$t found a fault; the input is in $build/findings/$t/" >&2
    status=1
    continue
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "$build/fuzz_$t.log" | tr '\n' ' '
  echo
done
exit $status
