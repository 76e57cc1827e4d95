#!/usr/bin/env bash
# Draws the open dialog's preview buttons with ImageMagick (32-bit bitmaps with alpha):
#   232.bmp  play     246.bmp  stop
# The results are committed; run this again only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"
GREEN='#3c9646'
INK='#3c4650'
convert -size 16x16 xc:none -fill $GREEN -stroke none -draw "polygon 4,2 13,8 4,14" -type TrueColorAlpha "BMP:232.bmp"
convert -size 16x16 xc:none -fill $INK -stroke none -draw "rectangle 3,3 12,12" -type TrueColorAlpha "BMP:246.bmp"
# 367.bmp: the file browser's "one folder up": a folder with an arrow pointing up.
convert -size 16x16 xc:none -fill '#e6b84e' -stroke '#96722a' -draw "polygon 0,6 5,6 6,7 15,7 15,15 0,15" \
  -fill $INK -stroke none -draw "polygon 8,0 13,5 10,5 10,11 6,11 6,5 3,5" -type TrueColorAlpha "BMP:367.bmp"
