#!/usr/bin/env bash
# Draws the icon's PNG sizes from data/icons/tillane.svg (librsvg2-bin's
# rsvg-convert). The PNGs are kept in the repository; run this after changing
# the drawing.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tillane.svg -o "tillane-$size.png"
done
