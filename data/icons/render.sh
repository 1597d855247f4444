#!/usr/bin/env bash
# Renders the icon's PNG sizes from tobrik.svg (needs rsvg-convert from librsvg2-bin). The PNGs
# are committed, so building needs no SVG renderer; run this after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  mkdir -p "$size"
  rsvg-convert -w "$size" -h "$size" tobrik.svg -o "$size/tobrik.png"
done
