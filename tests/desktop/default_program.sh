#!/usr/bin/env bash
# Installing Tobrik never makes it the default program for images: beside an image viewer, on a
# system whose desktop sets no default, the freedesktop lookups (xdg-mime, and GLib's through gio)
# name the viewer for image/jpeg and image/bmp, with and without the MIME cache a
# package's installation writes; Tobrik is still among the programs registered for both types
# ("Open with"), and alone it is the one picked. The same for folders beside a file manager.
# Usage: default_program.sh <Tobrik's desktop entry> <xdg-mime> <update-desktop-database> <gio>
set -uo pipefail
entry=$1
xdg_mime=$2
update_db=$3
gio=$4
id=$(basename "$entry")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A system of the test's own: no desktop session, no defaults anywhere.
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION
unset GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID XDG_MENU_PREFIX DE
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/etc-xdg
export XDG_DATA_HOME=$work/home-data XDG_DATA_DIRS=$work/share
export LANG=C.UTF-8
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$XDG_DATA_HOME" "$work/bin"
# The entry's TryExec must find the program, or GLib hides the entry.
printf '#!/bin/sh\n' >"$work/bin/tobrik"
chmod +x "$work/bin/tobrik"
export PATH=$work/bin:$PATH
apps=$work/share/applications

install_entries() { # <viewer id>...
  rm -rf "$work/share"
  mkdir -p "$apps"
  cp "$entry" "$apps/$id"
  for viewer in "$@"; do
    printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %%f\nMimeType=%s\n' \
      'image/jpeg;image/bmp;image/png;' >"$apps/$viewer.desktop"
  done
}

# GLib's choice: "Default application for 'type': id" and the registered programs.
gio_default() { "$gio" mime "$1" 2>/dev/null | sed -n 's/^Default application for .*: //p'; }

# Viewers under the names the common ones have, each alone beside Tobrik.
for viewer in eog org.gnome.Loupe org.kde.gwenview org.xfce.ristretto viewnior xviewer \
    display-im6.q16 gpicview; do
  install_entries "$viewer"
  for cache in written none; do
    [[ $cache == written ]] && "$update_db" "$apps"
    for type in image/jpeg image/bmp; do
      got=$("$xdg_mime" query default "$type")
      [[ $got == "$viewer.desktop" ]] ||
        fail "xdg-mime names '$got' for $type beside $viewer (cache $cache)"
      if [[ $cache == written ]]; then
        got=$(gio_default "$type")
        [[ $got == "$viewer.desktop" ]] || fail "GLib names '$got' for $type beside $viewer"
        offered=$("$gio" mime "$type")
        grep -qx "[[:space:]]*$id" <<<"$offered" || fail "GLib does not offer $id for $type: $offered"
      fi
    done
  done
done

# Folders: "Open with" offers Tobrik for them, and the file manager beside it stays the program
# that opens them.
for manager in pcmanfm org.gnome.Nautilus thunar org.kde.dolphin nemo caja; do
  install_entries
  printf '[Desktop Entry]\nType=Application\nName=Files\nExec=true %%U\nMimeType=inode/directory;\n' \
    >"$apps/$manager.desktop"
  for cache in written none; do
    [[ $cache == written ]] && "$update_db" "$apps"
    got=$("$xdg_mime" query default inode/directory)
    [[ $got == "$manager.desktop" ]] ||
      fail "xdg-mime names '$got' for folders beside $manager (cache $cache)"
    if [[ $cache == written ]]; then
      got=$(gio_default inode/directory)
      [[ $got == "$manager.desktop" ]] || fail "GLib names '$got' for folders beside $manager"
      offered=$("$gio" mime inode/directory)
      grep -qx "[[:space:]]*$id" <<<"$offered" || fail "GLib does not offer $id for folders: $offered"
    fi
    rm -f "$apps/mimeinfo.cache"
  done
done

# The types are in the entry and in the cache, so "Open with" lists Tobrik for both.
install_entries eog
"$update_db" "$apps"
for type in image/jpeg image/bmp; do
  grep -q "^$type=.*$id" "$apps/mimeinfo.cache" || fail "$id not registered for $type"
done
# Alone, it is the program for them.
install_entries
"$update_db" "$apps"
for type in image/jpeg image/bmp; do
  got=$("$xdg_mime" query default "$type")
  [[ $got == "$id" ]] || fail "alone, xdg-mime names '$got' for $type"
done
echo "default program check passed"
