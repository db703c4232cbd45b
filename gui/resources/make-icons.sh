#!/usr/bin/env bash
# Draws the application icon: a 4 x 4 grid of palette swatches on a rounded
# tile, light to dark down each column.
# Writes pigmo-256.png and the smaller sizes next to this script.
set -euo pipefail
cd "$(dirname "$0")"

colors=(
  "#e63946" "#f4a261" "#e9c46a" "#2a9d8f"
  "#d62828" "#f77f00" "#fcbf49" "#168aad"
  "#9d0208" "#dc2f02" "#ffba08" "#1a759f"
  "#6a040f" "#9b2226" "#ca6702" "#184e77"
)
draw=()
for i in "${!colors[@]}"; do
  x=$((40 + (i % 4) * 46)); y=$((40 + (i / 4) * 46))
  draw+=(-fill "${colors[$i]}" -draw "roundrectangle $x,$y $((x + 38)),$((y + 38)) 6,6")
done
convert -size 256x256 xc:none \
  -fill "#1d3557" -draw "roundrectangle 8,8 247,247 40,40" \
  -fill "#f1faee" -draw "roundrectangle 28,28 227,227 24,24" \
  "${draw[@]}" -strip PNG32:pigmo-256.png
for size in 48 32 24 16; do
  convert pigmo-256.png -filter Lanczos -resize ${size}x${size} -strip PNG32:pigmo-${size}.png
done
