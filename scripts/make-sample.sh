#!/usr/bin/env bash
# Draws samples/sample.png, the bundled example: soft-edged shapes in
# translucent colours over a gradient that fades out, so that it carries
# many colours and many alpha values.
set -euo pipefail
cd "$(dirname "$0")/.."
convert -size 320x200 gradient:'#fff4d6'-'#2a6fdb' \
  \( -size 320x200 gradient:white-black \) -alpha off -compose CopyOpacity -composite \
  -compose Over \
  -fill 'rgba(255,80,0,0.9)' -draw 'circle 110,95 110,25' \
  -fill 'rgba(0,150,255,0.6)' -draw 'circle 205,95 205,25' \
  -fill 'rgba(40,200,80,0.75)' -draw 'roundrectangle 50,130 270,185 18,18' \
  -fill 'rgba(255,255,255,1)' -draw 'ellipse 160,60 30,12 0,360' \
  -depth 8 -define png:color-type=6 -strip samples/sample.png
