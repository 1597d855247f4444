#!/usr/bin/env bash
# Builds tobrik.exe for 64-bit Windows here, with Debian's MinGW-w64 and the libraries of
# scripts/windows/build-deps.sh (built once, then taken from its cache), into a folder that holds
# everything it needs beside it; --test also runs every test under wine, and with
# TOBRIK_LINUX_TOBRIK (the Linux build's program) the real tobrik.exe end to end beside it.
#   scripts/windows/build.sh [--test]
# Build folder: TOBRIK_WINDOWS_BUILD (./build-windows); the program's folder: <build>/tobrik.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
test=false
case ${1:-} in
  --test) test=true ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac
build=${TOBRIK_WINDOWS_BUILD:-$root/build-windows}
prefix=$("$root/scripts/windows/build-deps.sh")
# Debian's wine64 puts the loader in wine's library folder, not on PATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[[ -x $wine ]] || { echo "build.sh: no wine64 (Debian package wine64)" >&2; exit 1; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# -O2 as the Linux build has it; GCC 12 at -O3 warns of overlaps in std::string that cannot be.
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
    -DTOBRIK_TESTS=ON -DTOBRIK_BENCH=OFF -DTOBRIK_WERROR=ON \
    -DTOBRIK_CJPEG="$prefix/bin/cjpeg.exe" -DTOBRIK_DJPEG="$prefix/bin/djpeg.exe" \
    "${launcher[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "build.sh: configuring $build failed" >&2
  exit 1
fi
cmake --build "$build" -j"${TOBRIK_WINDOWS_JOBS:-6}"
rm -rf "$build/tobrik"
cmake --install "$build" --prefix "$build/tobrik" >/dev/null
echo "tobrik.exe and what it needs: $build/tobrik"
$test || exit 0

# Wine's own prefix for the tests, and its server and services started detached beforehand:
# started from a test, they would keep ctest's output pipe open and ctest would wait for them.
export WINEPREFIX=${TOBRIK_WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine spells a Windows name on the Linux disk in the locale's character set: without a UTF-8
# locale (env -i gives none) no Cyrillic or emoji name could be made at all.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# The Qt and MinGW DLLs for the tests and the program in the build tree.
export WINEPATH="Z:${prefix//\//\\}\\bin"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
read -ra TOBRIK_CTEST_ARGS <<<"${TOBRIK_CTEST_ARGS:-}"
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1 || true # persistent; already running is fine
"$wine" wineboot -i </dev/null >/dev/null 2>&1 || { echo "build.sh: wineboot failed" >&2; exit 1; }
status=0
(cd "$build" && ctest --output-on-failure -j"${TOBRIK_WINDOWS_JOBS:-6}" --timeout 300 "${TOBRIK_CTEST_ARGS[@]}") \
  </dev/null || status=$?
# The real tobrik.exe on an X server beside the Linux build's program (TOBRIK_LINUX_TOBRIK, as
# scripts/test.sh gives it): the same files written, byte for byte; with TOBRIK_WINDOWS_BENCH=1
# also the copy and scaling times of both, for scale.
if [[ -n ${TOBRIK_LINUX_TOBRIK:-} ]]; then
  missing=()
  for tool in xvfb-run xdotool openbox xwininfo xprop cjpeg djpeg; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "build.sh: the end-to-end run of tobrik.exe needs ${missing[*]}" >&2
    status=1
  else
    e2e_started=$SECONDS
    xvfb-run -a -s "-screen 0 1280x1024x24" "$root/tests/e2e/run_wine_e2e.sh" \
      "$build/tobrik/tobrik.exe" "$wine" "$TOBRIK_LINUX_TOBRIK" "$(command -v openbox)" \
      </dev/null || status=1
    echo "tobrik.exe end to end under wine took $((SECONDS - e2e_started)) s"
    if [[ ${TOBRIK_WINDOWS_BENCH:-0} == 1 ]]; then
      xvfb-run -a -s "-screen 0 1280x1024x24" "$root/tests/e2e/run_wine_e2e.sh" --bench \
        "$build/tobrik/tobrik.exe" "$wine" "$TOBRIK_LINUX_TOBRIK" "$(command -v openbox)" \
        </dev/null || status=1
    fi
  fi
fi
"$wineserver" -k </dev/null >/dev/null 2>&1 || true
exit $status
