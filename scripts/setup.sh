#!/usr/bin/env bash
# Installs the Debian packages Tobrik needs to build and run, when any is missing; --tests adds
# what the tests need (scripts/test.sh), --full what test.sh --full adds, --bench what the
# benchmarks need. Runs as root, or through sudo otherwise.
set -euo pipefail

# To build and run.
packages=(
  build-essential
  cmake
  pkg-config
  qt6-base-dev
  libjpeg62-turbo-dev
  libxcb1-dev
  file
  fonts-liberation2
  fonts-dejavu-core
  # Qt's own translations: the file dialogs in the desktop's language
  qt6-translations-l10n
)
# The tests (scripts/test.sh).
tests=(
  # GoogleTest, and the reference JPEG tools the images are compared with
  googletest
  libgtest-dev
  libjpeg-turbo-progs
  # exiftool, to read back the metadata a scaled photo keeps
  libimage-exiftool-perl
  # setfacl, to give a replaced file an ACL that its replacement must keep
  acl
  # bindfs, a real FUSE mount that the file helpers write through
  bindfs
  # the end-to-end test under X11: an X server, a window manager, tools to drive them
  xvfb
  xauth
  xdotool
  x11-utils
  openbox
  # the end-to-end test on Wayland: a compositor, Qt's plugin for it, and the accessibility bus
  # with Python's access to it; the locales' sources, for its run on a Russian desktop
  weston
  qt6-wayland
  dbus-daemon
  at-spi2-core
  python3
  python3-gi
  gir1.2-atspi-2.0
  locales
  # the default-program check of the desktop entry: xdg-mime, update-desktop-database, gio
  xdg-utils
  desktop-file-utils
  libglib2.0-bin
)
# What scripts/test.sh --full adds: the install tree's validators, the package's checks, and
# clang for the fuzz targets (python3 writes their seeds).
full=(
  appstream
  lintian
  devscripts
  dpkg-dev
  clang
  libclang-rt-14-dev
)
bench=(
  libjpeg-turbo-progs
  imagemagick
  hyperfine
  time
  rsync
  valgrind
)
for option in "$@"; do
  case $option in
    --tests) packages+=("${tests[@]}") ;;
    --full) packages+=("${tests[@]}" "${full[@]}") ;;
    --bench) packages+=("${bench[@]}") ;;
    *) echo "usage: $0 [--tests | --full] [--bench]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
