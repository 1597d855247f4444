#!/usr/bin/env bash
# Configures and builds Tobrik in ./build (or $TOBRIK_BUILD).
#   scripts/build.sh [CMAKE-OPTION...] [--target TARGET...]
# Options before --target go to the configure step; the targets after it are all that is built
# (everything without it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOBRIK_BUILD:-$root/build}
options=()
targets=()
while [[ $# -gt 0 ]]; do
  if [[ $1 == --target ]]; then
    shift
    targets=("$@")
    break
  fi
  options+=("$1")
  shift
done
# Configure quietly, but show everything it said when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "build.sh: configuring $build failed" >&2
  exit 1
fi
if [[ ${#targets[@]} -gt 0 ]]; then
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
else
  cmake --build "$build" -j"$(nproc)"
fi
