#!/usr/bin/env bash
# Draws the batch wizard's source page images with ImageMagick: the buttons import a
# folder 347, create a folder 348 and CD import 361 (32-bit BMP with alpha, 24 × 24; add
# files, remove, preview and stop use 301, 283, 289 and 288), and the tree's image strip
# 240 (24-bit BMP, four 16 × 16 images on magenta, which the tree makes transparent):
# folder, open folder, audio file, audio file selected (drawn without smoothing, so no
# edge pixel is a blend with the magenta). The results are committed; run
# this again only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"

INK='#3c4650'
BLUE='#4682b4'
GREEN='#3c9646'
YELLOW='#e6b43c'
PAPER='#ffffff'
LIGHT='#dce6f0'
MASK='#ff00ff'

button() {  # button <bitmap id> <draw commands...>
  local out=$1; shift
  convert -size 24x24 xc:none -strokewidth 1 "$@" -type TrueColorAlpha "BMP:$out.bmp"
}

FOLDER=(-fill $YELLOW -stroke $INK -draw "polygon 2,5 9,5 11,7 21,7 21,19 2,19")
button 347 "${FOLDER[@]}" -fill none -stroke $BLUE -strokewidth 2 -draw "polyline 6,14 8,11 10,16 12,10 14,15 16,12 18,14"
button 348 "${FOLDER[@]}" -fill $GREEN -stroke none -draw "rectangle 14,11 16,21" -draw "rectangle 10,15 20,17"
button 361 -fill $LIGHT -stroke $INK -draw "circle 10,12 10,2" -fill $PAPER -draw "circle 10,12 10,9" \
           -fill $GREEN -stroke none -draw "polygon 15,16 23,16 19,22" -draw "rectangle 18,10 20,16"

icon() {  # icon <output> <draw commands...>
  local out=$1; shift
  convert -size 16x16 xc:$MASK +antialias -strokewidth 1 "$@" +repage "PNG24:$out"
}
icon /tmp/batch-240-0.png -fill $YELLOW -stroke $INK -draw "polygon 1,3 6,3 7,5 14,5 14,13 1,13"
icon /tmp/batch-240-1.png -fill $YELLOW -stroke $INK -draw "polygon 1,3 6,3 7,5 13,5 13,7 1,7" \
                          -draw "polygon 1,13 3,7 15,7 13,13"
icon /tmp/batch-240-2.png -fill $PAPER -stroke $INK -draw "polygon 3,1 10,1 13,4 13,14 3,14" \
                          -fill none -stroke $BLUE -draw "polyline 4,9 6,6 8,12 10,7 12,9"
icon /tmp/batch-240-3.png -fill $LIGHT -stroke $INK -draw "polygon 3,1 10,1 13,4 13,14 3,14" \
                          -fill none -stroke $GREEN -draw "polyline 4,9 6,6 8,12 10,7 12,9"
convert /tmp/batch-240-{0,1,2,3}.png +append +repage -alpha off -type TrueColor "BMP3:240.bmp"
rm -f /tmp/batch-240-{0,1,2,3}.png
