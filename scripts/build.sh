#!/usr/bin/env bash
# Configures and builds Tobrik in ./build (or $TOBRIK_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOBRIK_BUILD:-$root/build}
# Configure quietly, but show everything it said when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$log" 2>&1; then
  cat "$log" >&2
  echo "build.sh: configuring $build failed" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)"
