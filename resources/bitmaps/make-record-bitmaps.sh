#!/usr/bin/env bash
# Draws the record page's button images with ImageMagick (32-bit BMP with alpha,
# 24 × 24): record 281, pause 282, discard 283, marker 284, timed recording 285. The
# results are committed; run this again only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"

INK='#3c4650'
RED='#d23c3c'
BLUE='#4682b4'
PAPER='#ffffff'

button() {  # button <bitmap id> <draw commands...>
  local out=$1; shift
  convert -size 24x24 xc:none -strokewidth 1 "$@" -type TrueColorAlpha "BMP:$out.bmp"
}

button 281 -fill $RED -stroke '#8c1e1e' -draw "circle 12,12 12,4"
button 282 -fill $INK -stroke none -draw "rectangle 6,5 10,19" -draw "rectangle 14,5 18,19"
button 283 -fill none -stroke $INK -strokewidth 3 -draw "line 6,6 18,18" -draw "line 18,6 6,18"
button 284 -fill $INK -stroke none -draw "rectangle 7,3 8,21" -fill $BLUE -draw "polygon 9,3 19,7 9,11"
button 285 -fill $PAPER -stroke $INK -strokewidth 2 -draw "circle 12,13 12,4" \
           -strokewidth 2 -draw "line 12,13 12,7" -draw "line 12,13 16,15" -fill $RED -stroke none -draw "circle 12,13 12,11"
