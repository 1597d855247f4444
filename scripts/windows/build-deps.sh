#!/usr/bin/env bash
# Builds what Tobrik's Windows build links, from Debian's own source packages, with Debian's
# MinGW-w64 compiler: Qt 6 (qtbase: Core, Gui, Widgets, Test, the Windows and offscreen platform
# plugins), libjpeg-turbo (with its cjpeg.exe and djpeg.exe, which the tests compare against) and
# GoogleTest. Installs MinGW-w64 and wine64 first when they are missing.
#   scripts/windows/build-deps.sh          prints the prefix folder, building it when not cached
#   scripts/windows/build-deps.sh --where  prints it only, built or not
# The prefix is a cache folder keyed by the versions and options below,
# ${TOBRIK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tobrik-windows}/<key>; one that is
# there and complete is used as it is. TOBRIK_WINDOWS_JOBS (default 10) caps the Qt build's jobs.
#
# Qt is built shared: its DLLs go beside tobrik.exe, so that anyone may swap them for their own
# build of the same Qt, as the LGPL asks, without our objects having to be handed out to relink.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${TOBRIK_WINDOWS_JOBS:-10}
cache=${TOBRIK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tobrik-windows}
log() { echo "build-deps.sh: $*" >&2; }
as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

# --- The tools, from Debian's archive. ---
packages=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix wine64 nasm dpkg-dev cmake ninja-build
          qt6-base-dev qt6-base-dev-tools googletest libjpeg-turbo-progs
          qt6-translations-l10n)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  log "installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
fi

# The versions the prefix is keyed by. Qt's host tools (moc, rcc, uic) come from qt6-base-dev,
# so the Qt built here is the same version; libjpeg-turbo is the one of the Linux build.
version() { dpkg-query -W -f='${Version}' "$1"; }
qt_version=$(version qt6-base-dev)
jpeg_version=$(version libjpeg62-turbo-dev 2>/dev/null || version libjpeg-turbo-progs)
gtest_version=$(version googletest)
gcc_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)

# Qt's options. Everything Tobrik does not use is off; the libraries Windows lacks come bundled;
# tablet events are off since Debian's source leaves out the Wintab headers, and OpenGL loaded at
# run time goes with OpenGL (the Windows plugin of Qt 6.4 does not build with one and not the
# other). Accessibility stays on: Qt speaks UI Automation to screen readers on Windows. Of the
# image plugins only JPEG's is built, against the libjpeg-turbo built here: the program has its
# own codec, but the tests make their photos with Qt.
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_dynamicgl=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
  -DFEATURE_jpeg=ON -DFEATURE_system_jpeg=ON
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_harfbuzz=ON
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_zlib=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_accessibility=ON
)
jpeg_options=(-DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF
              -DWITH_SIMD=ON)
gtest_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON)
# The key changes with any version, option or line of the toolchain file.
options_hash=$( { printf '%s\n' "${qt_options[@]}" "${jpeg_options[@]}" "${gtest_options[@]}"
                  cat "$root/cmake/mingw-w64.cmake"; } | sha256sum | cut -c1-12)
clean() { echo "$1" | sed 's/^[0-9]*://; s/[^A-Za-z0-9.+-]/_/g'; }
key="qt$(clean "$qt_version")-jpeg$(clean "$jpeg_version")-gtest$(clean "$gtest_version")-gcc$gcc_version-$options_hash"
prefix=$cache/$key
if [[ ${1:-} == --where || -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi
log "building $prefix"
rm -rf "$prefix"
work=$cache/work-$key
rm -rf "$work"
mkdir -p "$work/src" "$prefix"
started=$SECONDS

# --- Debian's source packages, from a deb-src entry for the archive the host installs from. ---
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  src=/etc/apt/sources.list.d/tobrik-deb-src.sources
  log "adding $src"
  # The deb entries of deb822 files, again as deb-src; the one-line form as well.
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb/ && /debian/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
  } | as_root tee "$src" >/dev/null
  if [[ -f /etc/apt/sources.list ]]; then
    sed -nE 's/^deb (.*debian.*)/deb-src \1/p' /etc/apt/sources.list | as_root tee -a "$src" >/dev/null
  fi
  as_root apt-get update -qq
fi
(cd "$work/src" && apt-get source -qq "qt6-base=$qt_version" && \
  apt-get source -qq "libjpeg-turbo=${jpeg_version}") >&2
qt_src=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
jpeg_src=$(find "$work/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -1)
toolchain=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix"
           -DCMAKE_PREFIX_PATH="$prefix")

# --- libjpeg-turbo, with SIMD; its programs are linked statically. ---
log "libjpeg-turbo from $jpeg_src"
cmake -S "$jpeg_src" -B "$work/jpeg" "${toolchain[@]}" "${jpeg_options[@]}" >"$work/jpeg.log" 2>&1 \
  || { tail -40 "$work/jpeg.log" >&2; exit 1; }
cmake --build "$work/jpeg" -j"$jobs" >>"$work/jpeg.log" 2>&1 || { tail -40 "$work/jpeg.log" >&2; exit 1; }
cmake --install "$work/jpeg" >>"$work/jpeg.log" 2>&1

# --- GoogleTest, from the sources Debian's googletest package installs. ---
log "GoogleTest from /usr/src/googletest"
cmake -S /usr/src/googletest -B "$work/gtest" "${toolchain[@]}" "${gtest_options[@]}" \
  >"$work/gtest.log" 2>&1 || { tail -40 "$work/gtest.log" >&2; exit 1; }
cmake --build "$work/gtest" -j"$jobs" >>"$work/gtest.log" 2>&1 || { tail -40 "$work/gtest.log" >&2; exit 1; }
cmake --install "$work/gtest" >>"$work/gtest.log" 2>&1

# --- qtbase, with the host tools of qt6-base-dev. ---
log "Qt from $qt_src"
cmake -S "$qt_src" -B "$work/qt" "${toolchain[@]}" "${qt_options[@]}" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  >"$work/qt-configure.log" 2>&1 || { tail -60 "$work/qt-configure.log" >&2; exit 1; }
cmake --build "$work/qt" -j"$jobs" >"$work/qt-build.log" 2>&1 || { tail -60 "$work/qt-build.log" >&2; exit 1; }
cmake --install "$work/qt" >"$work/qt-install.log" 2>&1 || { tail -40 "$work/qt-install.log" >&2; exit 1; }

# MinGW's own runtime DLLs, which every program it builds needs beside it.
gcc_lib=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
cp "$gcc_lib/libstdc++-6.dll" "$gcc_lib/libgcc_s_seh-1.dll" "$prefix/bin/"
cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)" "$prefix/bin/" 2>/dev/null \
  || cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$prefix/bin/"

{ echo "qt6-base $qt_version"; echo "libjpeg-turbo $jpeg_version"; echo "googletest $gtest_version"
  echo "mingw-w64 g++ $gcc_version"; echo "built in $((SECONDS - started)) s"; } >"$prefix/.complete"
rm -rf "$work"
log "built in $((SECONDS - started)) s"
echo "$prefix"
