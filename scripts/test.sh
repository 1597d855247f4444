#!/usr/bin/env bash
# The README's test command, at two speeds.
#   scripts/test.sh          installs what is missing, builds with warnings as errors, and runs
#                            every test: unit, window, the end-to-end tests under X11 and on
#                            Wayland, and the desktop entry's default-program check
#   scripts/test.sh --full   adds the install tree with its validators, the Debian package with
#                            lintian and hardening-check, the unit tests again under ASan and
#                            UBSan, the run's tests under TSan, the plain POSIX build, with
#                            TOBRIK_WINDOWS=1 the Windows build with its tests under wine
#                            (scripts/windows/build.sh), and fuzzing: the corpus of fuzz/corpus
#                            replayed, then each target fuzzed for TOBRIK_FUZZ_SECONDS (default 20)
# Build folders: TOBRIK_BUILD (./build-tests), TOBRIK_ASAN_BUILD (./build-asan),
# TOBRIK_TSAN_BUILD (./build-tsan), TOBRIK_PORTABLE_BUILD (./build-portable),
# TOBRIK_FUZZ_BUILD (./build-fuzz), TOBRIK_WINDOWS_BUILD (./build-windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
full=false
case ${1:-} in
  --full) full=true ;;
  "") ;;
  *) echo "usage: $0 [--full]" >&2; exit 2 ;;
esac
started=$SECONDS
stage() { echo "== $* (at $((SECONDS - started)) s)"; }
fail() { echo "test.sh: $*" >&2; exit 1; }
# Runs ctest in a build folder, keeping what it printed, so that its skips can be checked.
skips_log=$(mktemp)
trap 'rm -f "$skips_log"' EXIT
run_ctest() {
  local build=$1
  shift
  (cd "$build" && ctest --output-on-failure "$@") | tee -a "$skips_log"
}
# Every skip is listed; one that tests/skips.allowed does not name fails the run.
check_skips() {
  local skipped
  skipped=$(sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) \(Skipped\)$/\1/p; s/^\[  SKIPPED \] ([^ ]+\.[^ ]+).*/\1/p' \
    "$skips_log" | sort -u)
  [[ -z $skipped ]] && { echo "No test was skipped."; return 0; }
  echo "Skipped tests:"
  echo "$skipped" | sed 's/^/  /'
  local unexpected
  unexpected=$(comm -23 <(echo "$skipped") <(grep -v '^#' "$root/tests/skips.allowed" | grep . | sort -u))
  [[ -z $unexpected ]] || fail "skipped, and not in tests/skips.allowed: $(echo $unexpected)"
}

if $full; then "$root/scripts/setup.sh" --full; else "$root/scripts/setup.sh" --tests; fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build=${TOBRIK_BUILD:-$root/build-tests}

stage "Build with warnings as errors"
# Every kind of test asked for by name, so that a missing tool fails here instead of a test
# quietly not being there.
TOBRIK_BUILD=$build "$root/scripts/build.sh" -DTOBRIK_TESTS=ON -DTOBRIK_E2E=ON \
  -DTOBRIK_E2E_WAYLAND=ON -DTOBRIK_DESKTOP_CHECK=ON -DTOBRIK_BENCH=OFF -DTOBRIK_WERROR=ON \
  "${launcher[@]}"
stage "Every test"
run_ctest "$build" -j"$(nproc)" --timeout 300
if ! $full; then
  stage "Passed"
  exit 0
fi

stage "Install tree, its desktop entry and AppStream data, the Debian package"
tree="$build/install-tree"
rm -rf "$tree"
DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null
# F1 looks for ReadMe.txt in share/tobrik beside the program's bin folder.
for f in bin/tobrik share/tobrik/ReadMe.txt share/man/man1/tobrik.1.gz \
         share/icons/hicolor/scalable/apps/tobrik.svg share/icons/hicolor/48x48/apps/tobrik.png; do
  [[ -f "$tree/usr/$f" ]] || fail "missing from the install tree: usr/$f"
done
desktop-file-validate "$tree"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
"$root/tests/desktop/default_program.sh" "$(echo "$tree"/usr/share/applications/*.desktop)" \
  "$(command -v xdg-mime)" "$(command -v update-desktop-database)" "$(command -v gio)"
rm -f "$build"/tobrik_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/tobrik_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "$deb declares no dependency on Qt"
dpkg-deb -f "$deb" Recommends | grep -q qt6-wayland || fail "$deb does not recommend qt6-wayland"
dpkg-deb -f "$deb" Recommends | grep -q qt6-translations-l10n ||
  fail "$deb does not recommend qt6-translations-l10n"
# The distribution's hardening flags reached the program: hardening-check passes every check,
# and lintian, which fails on errors, names no hardening tag either.
unpacked="$build/deb-contents"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
# Control-flow protection is asked only where the C library's start files are marked for it: a
# program is marked only when every object linked into it is, and Debian 12's start files are
# not, whatever the program's own flags.
cf=()
readelf -n "$(c++ -print-file-name=crt1.o)" 2>/dev/null | grep -q "x86 feature: IBT" ||
  cf=(--nocfprotection)
hardening-check "${cf[@]}" "$unpacked/usr/bin/tobrik"
lintian --fail-on error "$deb" | tee "$build/lintian.log"
if grep -q "hardening-" "$build/lintian.log"; then
  fail "lintian names hardening tags"
fi

stage "Unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer"
asan=${TOBRIK_ASAN_BUILD:-$root/build-asan}
TOBRIK_BUILD=$asan "$root/scripts/build.sh" -DTOBRIK_TESTS=ON -DTOBRIK_BENCH=OFF \
  -DTOBRIK_E2E=OFF -DTOBRIK_E2E_WAYLAND=OFF -DTOBRIK_DESKTOP_CHECK=OFF -DTOBRIK_SANITIZE=ON \
  "${launcher[@]}"
# Leaks are not checked: Qt and fontconfig keep one-time allocations until exit.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest "$asan" -j"$(nproc)" --timeout 600

stage "The run's tests again, built with ThreadSanitizer"
# Workers scale ahead of the run and a thread syncs its files beside it; the first data race stops
# the tests.
tsan=${TOBRIK_TSAN_BUILD:-$root/build-tsan}
TOBRIK_BUILD=$tsan "$root/scripts/build.sh" -DTOBRIK_TSAN=ON -DTOBRIK_TESTS=ON -DTOBRIK_BENCH=OFF \
  -DTOBRIK_E2E=OFF -DTOBRIK_E2E_WAYLAND=OFF -DTOBRIK_DESKTOP_CHECK=OFF "${launcher[@]}" \
  --target tobrik_batch_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" QT_QPA_PLATFORM=offscreen \
  "$tsan/tests/batch/tobrik_batch_test" | tee -a "$skips_log" | tail -n 3
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "the run's tests failed under ThreadSanitizer"

stage "Plain POSIX and no X11: the program, and the tests of files, runs and displays"
# What a port to macOS or a BSD keeps: the file helpers with POSIX calls only, and a program that
# links no libxcb and runs on Wayland or offscreen. Only what those tests need is built.
portable=${TOBRIK_PORTABLE_BUILD:-$root/build-portable}
TOBRIK_BUILD=$portable "$root/scripts/build.sh" -DTOBRIK_PORTABLE_POSIX=ON -DTOBRIK_X11=OFF \
  -DTOBRIK_TESTS=ON -DTOBRIK_BENCH=OFF -DTOBRIK_E2E=OFF -DTOBRIK_E2E_WAYLAND=OFF \
  -DTOBRIK_DESKTOP_CHECK=OFF -DTOBRIK_WERROR=ON "${launcher[@]}" --target tobrik \
  tobrik_fileops_test tobrik_pathbytes_test tobrik_batch_test tobrik_display_probe_test
for t in os/tobrik_fileops_test platform/tobrik_pathbytes_test batch/tobrik_batch_test \
         os/tobrik_display_probe_test; do
  QT_QPA_PLATFORM=offscreen "$portable/tests/$t" | tee -a "$skips_log" | tail -n 3
  [[ ${PIPESTATUS[0]} -eq 0 ]] || fail "$t failed in the plain POSIX build"
done
if readelf -d "$portable/src/app/tobrik" | grep NEEDED | grep -q libxcb; then
  fail "the build without X11 links libxcb"
fi
# It starts and stays up offscreen until it is stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$portable/src/app/tobrik" || status=$?
[[ $status -eq 124 ]] || fail "the build without X11 did not keep running offscreen ($status)"

stage "The operating system stays in src/os"
# Headers and calls of POSIX, Linux and X11 outside src/os (CONTRIBUTING.md).
if grep -rnE '#include <(unistd|fcntl|dirent|pwd|grp|poll|sched|spawn|pthread|signal|windows|io)\.h>|#include <(sys|linux|xcb|X11)/|__builtin_|\b(sysconf|getcwd|st_mtim|st_ctim)\b' \
  "$root/src" | grep -v "^$root/src/os/"; then
  fail "operating-system code outside src/os"
fi

# tobrik.exe and every test, cross-built with MinGW-w64 against Qt and libjpeg-turbo built from
# Debian's sources (cached outside the tree once built), run under wine. Asked for with
# TOBRIK_WINDOWS=1 until every test passes there (README, "Windows").
if [[ ${TOBRIK_WINDOWS:-0} == 1 ]]; then
  stage "Windows build under wine"
  windows_started=$SECONDS
  "$root/scripts/windows/build.sh" --test | tee -a "$skips_log"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || fail "the Windows build or its tests under wine failed"
  echo "Windows build under wine took $((SECONDS - windows_started)) s"
fi

stage "Fuzzing: the kept corpus replayed, then each target for ${TOBRIK_FUZZ_SECONDS:-20} s"
"$root/scripts/fuzz.sh" "${TOBRIK_FUZZ_SECONDS:-20}"
stage "Skipped tests"
check_skips
stage "Passed"
