#!/usr/bin/env bash
# Installs the Debian packages Tobrik needs to build, run and test, when any is missing.
# Runs as root, or through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libjpeg62-turbo-dev libxcb1-dev file
  fonts-liberation2 fonts-dejavu-core
)
if [[ "${1:-}" == "--tests" ]]; then
  # Tests: GoogleTest, the reference JPEG tools, an X server and a window manager for the
  # end-to-end run; the validators of the install tree and of the Debian package; clang and its
  # runtime for the fuzz targets, and python3 for their seed corpora.
  packages+=(googletest libgtest-dev libjpeg-turbo-progs xvfb xauth xdotool x11-utils openbox
             desktop-file-utils appstream lintian clang libclang-rt-14-dev python3 libimage-exiftool-perl
             acl)
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libjpeg-turbo-progs imagemagick hyperfine time rsync)
fi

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
