#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (window tests on Qt's offscreen
# platform; the end-to-end test under its own Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOBRIK_BUILD:-$root/build-tests}
"$root/scripts/setup.sh" --tests
TOBRIK_BUILD=$build "$root/scripts/build.sh" -DTOBRIK_TESTS=ON -DTOBRIK_BENCH=OFF -DTOBRIK_WERROR=ON
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
