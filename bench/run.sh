#!/usr/bin/env bash
# Builds the benchmarks and runs each, printing figures and ratios against its reference.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOBRIK_BUILD:-$root/build-bench}
"$root/scripts/setup.sh" --bench
TOBRIK_BUILD=$build "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTOBRIK_TESTS=OFF -DTOBRIK_BENCH=ON >/dev/null
# Every benchmark runs even when an earlier one misses its target; the exit status says whether
# any did.
status=0
echo "== file list"
"$build/bench/list/list_bench" || status=1
for part in batch imaging; do
  if [[ -x "$root/bench/$part/run.sh" ]]; then
    echo "== $part"
    "$root/bench/$part/run.sh" "$build" || status=1
  fi
done
exit $status
