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
