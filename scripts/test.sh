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

echo "== Install: the install tree, its desktop entry and AppStream data, the Debian package"
tree="$build/install-tree"
rm -rf "$tree"
DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null
# F1 looks for ReadMe.txt in share/tobrik beside the program's bin folder.
for f in bin/tobrik share/tobrik/ReadMe.txt share/man/man1/tobrik.1.gz \
         share/icons/hicolor/scalable/apps/tobrik.svg share/icons/hicolor/48x48/apps/tobrik.png; do
  [[ -f "$tree/usr/$f" ]] || { echo "missing from the install tree: usr/$f"; exit 1; }
done
desktop-file-validate "$tree"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
rm -f "$build"/tobrik_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/tobrik_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 ||
  { echo "$deb declares no dependency on Qt"; exit 1; }
lintian --fail-on error "$deb"

echo "== Unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer"
asan=${TOBRIK_ASAN_BUILD:-$root/build-asan}
TOBRIK_BUILD=$asan "$root/scripts/build.sh" -DTOBRIK_TESTS=ON -DTOBRIK_BENCH=OFF \
  -DTOBRIK_E2E=OFF -DTOBRIK_SANITIZE=ON
# Leaks are not checked: Qt and fontconfig keep one-time allocations until exit.
(cd "$asan" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$(nproc)" --timeout 600)

if command -v clang++ >/dev/null; then
  echo "== Fuzzing: each target of fuzz/ for about a minute; any finding fails"
  "$root/scripts/fuzz.sh" "${TOBRIK_FUZZ_SECONDS:-60}"
else
  echo "== Fuzzing skipped: clang++ is missing"
fi
