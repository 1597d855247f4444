#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tobrik.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
TOBRIK_BUILD=${TOBRIK_BUILD:-$root/build} "$root/scripts/build.sh" -DTOBRIK_TESTS=OFF -DTOBRIK_BENCH=OFF
exec "${TOBRIK_BUILD:-$root/build}/src/app/tobrik" "$@"
