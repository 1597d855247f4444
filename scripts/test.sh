#!/usr/bin/env bash
# The README's test command, at two speeds.
#   scripts/test.sh          installs what is missing, builds with warnings as errors, and runs
#                            every test: unit, window, the end-to-end tests under X11 and on
#                            Wayland, and the desktop entry's default-program check
#   scripts/test.sh --full   adds the install tree with its validators, the Debian package with
#                            lintian and hardening-check, every test again under ASan and
#                            UBSan, under TSan, and in the plain POSIX build without X11, the
#                            Windows build with every test under wine, the real tobrik.exe end
#                            to end beside the Linux program and their benchmarks
#                            (scripts/windows/build.sh), and fuzzing: the corpus of fuzz/corpus
#                            replayed, then each target fuzzed for TOBRIK_FUZZ_SECONDS
#                            (default 20)
# Build folders: TOBRIK_BUILD (./build-tests), TOBRIK_ASAN_BUILD (./build-asan),
# TOBRIK_TSAN_BUILD (./build-tsan), TOBRIK_PORTABLE_BUILD (./build-portable),
# TOBRIK_FUZZ_BUILD (./build-fuzz), TOBRIK_WINDOWS_BUILD (./build-windows). Every stage has a
# time limit (run_stage, below).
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

# Each stage runs in a process group of its own under a time limit, about four times what it
# takes here, so that a hang fails the run by the stage's name instead of stalling CI until its
# own limit. A stage over its limit is ended with everything it started (its group, and whatever
# below it made a group of its own): TERM, then KILL 10 s later. TOBRIK_STAGE_TIME_SCALE
# (default 1) multiplies every limit, for a slower machine.
#   run_stage NAME SECONDS COMMAND [ARG...]   (COMMAND may be a function of this script)
# Inside the stage, stage_deadline is the second (since the epoch) at which it is ended.
time_scale=${TOBRIK_STAGE_TIME_SCALE:-1}
[[ $time_scale =~ ^[1-9][0-9]{0,2}$ ]] ||
  { echo "test.sh: TOBRIK_STAGE_TIME_SCALE is a whole number from 1 to 999" >&2; exit 2; }
stage_pid=
# Every process below pid, parents before children, whatever process group each is in.
descendants() {
  local table
  table=$(ps -e -o pid=,ppid=)
  local -a queue=("$1")
  while ((${#queue[@]})); do
    local kids
    kids=$(awk -v p="${queue[0]}" '$2 == p { print $1 }' <<<"$table")
    queue=("${queue[@]:1}")
    for kid in $kids; do
      echo "$kid"
      queue+=("$kid")
    done
  done
}
end_stage() {
  [[ -n $stage_pid ]] || return 0
  local -a below
  mapfile -t below < <(descendants "$stage_pid")
  kill -TERM -- "-$stage_pid" "${below[@]}" 2>/dev/null || true
  # Up to 10 s to end, then KILL for whatever is left.
  sleep 10 </dev/null >/dev/null 2>&1 &
  local grace=$!
  wait -n "$stage_pid" "$grace" 2>/dev/null || true
  kill -KILL -- "-$stage_pid" "${below[@]}" 2>/dev/null || true
  kill "$grace" 2>/dev/null || true
  wait "$stage_pid" "$grace" 2>/dev/null || true
  stage_pid=
}
run_stage() {
  local name=$1 limit=$(($2 * time_scale))
  shift 2
  stage "$name"
  stage_deadline=$(($(date +%s) + limit))
  # With job control each background job leads a process group of its own; its input is not the
  # terminal's, which it would otherwise be stopped for reading.
  set -m
  "$@" </dev/null &
  stage_pid=$!
  sleep "$limit" </dev/null >/dev/null 2>&1 &
  local timer=$!
  set +m
  local ended status=0
  wait -n -p ended "$stage_pid" "$timer" || status=$?
  if [[ $ended == "$timer" ]]; then
    end_stage
    fail "stage \"$name\" did not finish within $limit s"
  fi
  kill -- "-$timer" 2>/dev/null || true
  wait "$timer" 2>/dev/null || true
  stage_pid=
  # Its own failure said what failed.
  ((status == 0)) || exit "$status"
}
# Interrupted (Ctrl-C reaches only this script's group), or left early: the stage goes too.
trap 'end_stage; exit 130' INT TERM

# What the Windows build links (Qt, libjpeg-turbo and GoogleTest for Windows, from Debian's
# sources) takes about 15 minutes on 15 cores, 75 CPU-minutes, while its cache is cold. It is built
# beside the Linux stages, at the lowest priority, from the moment the packages are in, so that
# the Linux builds keep the processors they ask for and the Qt build has those the tests, the
# linkers and the waits leave idle. With the cache warm it returns at once. The Windows stage
# waits for it; a run that ends early ends it too.
windows_libraries_pid=
windows_libraries_log=
start_windows_libraries() {
  windows_libraries_log=$(mktemp)
  set -m
  (TOBRIK_WINDOWS_JOBS=${TOBRIK_WINDOWS_JOBS:-$(nproc)} nice -n 19 \
     "$root/scripts/windows/build-deps.sh" >"$windows_libraries_log" 2>&1
   echo $? >"$windows_libraries_log.status") </dev/null &
  windows_libraries_pid=$!
  set +m
  echo "The Windows build's libraries: built, or found in their cache, in the background"
}
# A stage runs in a child of this script, which cannot wait for its sibling: it watches it end.
wait_for_windows_libraries() {
  local waited=$SECONDS
  tail --pid="$windows_libraries_pid" -f /dev/null
  echo "The Windows build's libraries were ready $((SECONDS - waited)) s into this stage"
  if [[ $(cat "$windows_libraries_log.status" 2>/dev/null) != 0 ]]; then
    tail -n 60 "$windows_libraries_log" >&2
    fail "the Windows build's libraries could not be built"
  fi
}
end_windows_libraries() {
  [[ -z $windows_libraries_pid ]] || kill -TERM -- "-$windows_libraries_pid" 2>/dev/null || true
  [[ -z $windows_libraries_log ]] || rm -f "$windows_libraries_log" "$windows_libraries_log.status"
}

# Runs ctest in a build folder, keeping what it printed, so that its skips can be checked. Every
# test stops 30 s before the stage's limit, also one whose TIMEOUT property is 0 (no limit of its
# own): it then fails by its name.
skips_log=$(mktemp)
trap 'end_stage; end_windows_libraries; rm -f "$skips_log"' EXIT
run_ctest() {
  local build=$1
  shift
  (cd "$build" &&
    ctest --output-on-failure --stop-time "$(date -d "@$((stage_deadline - 30))" +%H:%M:%S)" "$@") |
    tee -a "$skips_log"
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

build=${TOBRIK_BUILD:-$root/build-tests}
asan=${TOBRIK_ASAN_BUILD:-$root/build-asan}
tsan=${TOBRIK_TSAN_BUILD:-$root/build-tsan}
portable=${TOBRIK_PORTABLE_BUILD:-$root/build-portable}

packages() {
  if $full; then "$root/scripts/setup.sh" --full; else "$root/scripts/setup.sh" --tests; fi
}

# Every kind of test asked for by name, so that a missing tool fails here instead of a test
# quietly not being there; the benchmarks are built too (not run), so that they keep compiling.
build_all() {
  TOBRIK_BUILD=$build "$root/scripts/build.sh" -DTOBRIK_TESTS=ON -DTOBRIK_E2E=ON \
    -DTOBRIK_E2E_WAYLAND=ON -DTOBRIK_DESKTOP_CHECK=ON -DTOBRIK_BENCH=ON -DTOBRIK_WERROR=ON \
    "${launcher[@]}"
}

install_tree_and_package() {
  local tree="$build/install-tree"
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
  local deb
  deb=$(echo "$build"/tobrik_*.deb)
  dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "$deb declares no dependency on Qt"
  dpkg-deb -f "$deb" Recommends | grep -q qt6-wayland || fail "$deb does not recommend qt6-wayland"
  dpkg-deb -f "$deb" Recommends | grep -q qt6-translations-l10n ||
    fail "$deb does not recommend qt6-translations-l10n"
  # The distribution's hardening flags reached the program: hardening-check passes every check,
  # and lintian, which fails on errors, names no hardening tag either.
  local unpacked="$build/deb-contents"
  rm -rf "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  # Control-flow protection is asked only where the C library's start files are marked for it: a
  # program is marked only when every object linked into it is, and Debian 12's start files are
  # not, whatever the program's own flags.
  local cf=()
  readelf -n "$(c++ -print-file-name=crt1.o)" 2>/dev/null | grep -q "x86 feature: IBT" ||
    cf=(--nocfprotection)
  hardening-check "${cf[@]}" "$unpacked/usr/bin/tobrik"
  lintian --fail-on error "$deb" | tee "$build/lintian.log"
  if grep -q "hardening-" "$build/lintian.log"; then
    fail "lintian names hardening tags"
  fi
}

# The whole suite of the X11 build (unit, window and run tests, both end-to-end tests, the
# desktop entry's check), so that the real program on its displays runs instrumented too.
build_asan() {
  TOBRIK_BUILD=$asan "$root/scripts/build.sh" -DTOBRIK_TESTS=ON -DTOBRIK_BENCH=OFF \
    -DTOBRIK_E2E=ON -DTOBRIK_E2E_WAYLAND=ON -DTOBRIK_DESKTOP_CHECK=ON -DTOBRIK_SANITIZE=ON \
    "${launcher[@]}"
}
# Leaks are not checked: Qt and fontconfig keep one-time allocations until exit.
tests_asan() {
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest "$asan" -j"$(nproc)" --timeout 600
}

# The whole suite again: workers scale ahead of the run, a thread syncs its files beside it,
# previews load on a thread of their own, the run's boxes are shown on the window's thread, and
# the real program on X11 and Wayland.
build_tsan() {
  TOBRIK_BUILD=$tsan "$root/scripts/build.sh" -DTOBRIK_TSAN=ON -DTOBRIK_TESTS=ON \
    -DTOBRIK_BENCH=OFF -DTOBRIK_E2E=ON -DTOBRIK_E2E_WAYLAND=ON -DTOBRIK_DESKTOP_CHECK=ON \
    "${launcher[@]}"
}
# A data race fails its test. Qt's libraries are not instrumented: what they do is not watched
# (ignore_noninstrumented_modules), and tests/tsan.supp names the few accesses of Qt's own header
# code that the order of Qt's event queue makes safe. After Qt has started a program (cjpeg,
# exiftool), ThreadSanitizer now and then takes the test for the child of a fork of several
# threads and ends it at its next thread ("starting new threads after multi-threaded fork is not
# supported"); die_after_fork=0 lets the test go on.
tests_tsan() {
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 die_after_fork=0 suppressions=$root/tests/tsan.supp" \
    run_ctest "$tsan" -j"$(nproc)" --timeout 600
}

# What a port to macOS or a BSD keeps: the file helpers with POSIX calls only, and a program that
# links no libxcb and runs on Wayland or offscreen. Every test is built and run, the Wayland
# end-to-end test too; the X11 one is not, since this program never starts Qt on X11.
build_portable() {
  TOBRIK_BUILD=$portable "$root/scripts/build.sh" -DTOBRIK_PORTABLE_POSIX=ON -DTOBRIK_X11=OFF \
    -DTOBRIK_TESTS=ON -DTOBRIK_BENCH=OFF -DTOBRIK_E2E=OFF -DTOBRIK_E2E_WAYLAND=ON \
    -DTOBRIK_DESKTOP_CHECK=ON -DTOBRIK_WERROR=ON "${launcher[@]}"
}
tests_portable() {
  run_ctest "$portable" -j"$(nproc)" --timeout 300
  if readelf -d "$portable/src/app/tobrik" | grep NEEDED | grep -q libxcb; then
    fail "the build without X11 links libxcb"
  fi
  # It starts and stays up offscreen until it is stopped.
  local status=0
  QT_QPA_PLATFORM=offscreen timeout 3 "$portable/src/app/tobrik" || status=$?
  [[ $status -eq 124 ]] || fail "the build without X11 did not keep running offscreen ($status)"
}

# Headers and calls of POSIX, Linux and X11 outside src/os (CONTRIBUTING.md).
os_stays_in_src_os() {
  if grep -rnE '#include <(unistd|fcntl|dirent|pwd|grp|poll|sched|spawn|pthread|signal|windows|io)\.h>|#include <(sys|linux|xcb|X11)/|__builtin_|\b(sysconf|getcwd|st_mtim|st_ctim)\b' \
    "$root/src" | grep -v "^$root/src/os/"; then
    fail "operating-system code outside src/os"
  fi
}

# tobrik.exe and every test, cross-built with MinGW-w64 against Qt and libjpeg-turbo built from
# Debian's sources (cached outside the tree once built, see start_windows_libraries), run under
# wine; then the real tobrik.exe end to end beside the Linux program, and their benchmarks.
windows_build_and_tests() {
  wait_for_windows_libraries
  local started_at=$SECONDS
  # One round of the benchmarks: the copy of 10,000 files takes minutes under wine.
  TOBRIK_WINDOWS_JOBS=${TOBRIK_WINDOWS_JOBS:-$(nproc)} TOBRIK_LINUX_TOBRIK=$build/src/app/tobrik \
    TOBRIK_WINDOWS_BENCH=1 TOBRIK_BENCH_ROUNDS=1 \
    "$root/scripts/windows/build.sh" --test | tee -a "$skips_log"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || fail "the Windows build or its tests under wine failed"
  echo "Windows build, its tests, the end-to-end run and the benchmarks took $((SECONDS - started_at)) s"
}

# Each limit is about four times what the stage took on the 15-core development machine, built
# with -j6 from a mostly cold compiler cache under a load of 25 to 35 (other builds beside it),
# or on the README's 2-core machine where that is slower; short stages get at least 60 to 120 s.
# Measured: packages 1 s (all installed; a fresh machine downloads them), build 360 s (270 s on
# 2 cores from a fresh clone), every test 39 s (under 30 s on 2 cores), install tree and package
# 22 s, ASan build 483 s (671 s under a heavier load, 30 s from a warm cache), its tests 103 s,
# TSan build 250 s (36 s warm), its tests 147 s, plain POSIX build 285 s (45 s warm), its tests
# 34 s (the sanitizers' and plain POSIX tests at -j6, their end-to-end tests one after the other),
# the src/os check under 1 s, fuzzing's build and replay 143 s, then each of its 7 targets fuzzes
# for fuzz_seconds (room is left for 12, at twice that). From a fresh clone in env -i, two runs at
# once on 15 cores: with the Windows libraries' cache and a warm compiler cache, the Windows stage
# 396 s (every test under wine 45 s, the end-to-end run 18 s, the benchmarks about 185 s) and the
# whole run 1599 s; with neither cache, the libraries were built in the background by 18.5
# minutes, before the Windows stage began at 22 minutes, which took 388 s, and the whole run 1715 s.
fuzz_seconds=${TOBRIK_FUZZ_SECONDS:-20}
[[ $fuzz_seconds =~ ^[0-9]{1,6}$ ]] || fail "TOBRIK_FUZZ_SECONDS is a whole number of seconds"
run_stage "Packages" 1800 packages
! $full || start_windows_libraries
launcher=() # ccache where the machine has it
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
run_stage "Build with warnings as errors" 1500 build_all
run_stage "Every test" 240 run_ctest "$build" -j"$(nproc)" --timeout 300
if ! $full; then
  stage "Passed"
  exit 0
fi
run_stage "Install tree, its desktop entry and AppStream data, the Debian package" 120 \
  install_tree_and_package
run_stage "Every test built with AddressSanitizer and UndefinedBehaviorSanitizer" 2700 build_asan
run_stage "Every test again, with AddressSanitizer and UndefinedBehaviorSanitizer" 420 tests_asan
run_stage "Every test built with ThreadSanitizer" 1000 build_tsan
run_stage "Every test again, with ThreadSanitizer" 600 tests_tsan
run_stage "Plain POSIX and no X11: the program and every test" 1200 build_portable
run_stage "Plain POSIX and no X11: every test" 150 tests_portable
run_stage "The operating system stays in src/os" 60 os_stays_in_src_os
run_stage "Fuzzing: the kept corpus replayed, then each target for $fuzz_seconds s" \
  $((600 + 12 * 2 * fuzz_seconds)) "$root/scripts/fuzz.sh" "$fuzz_seconds"
# Last, so that a cold cache's Qt build has had every stage before it to run beside; its limit
# holds what is left of that build on a cold cache as well.
run_stage "Windows build under wine" 2700 windows_build_and_tests
stage "Skipped tests"
check_skips
stage "Passed"
