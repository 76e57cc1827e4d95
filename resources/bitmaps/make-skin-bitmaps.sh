#!/usr/bin/env bash
# Draws the skin pieces the program hands to the engine's image registry at start-up
# (32-bit bitmaps with alpha), in the own look's colours:
#   368  panel ground          369  button face         370  button pressed
#   371  button under the mouse 372  frame edge          374  slider track
#   375  slider knob           377  switch              378  slider knob under the mouse
# The results are committed; run this again only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"
BLUE='#4682b4'
PALE='#bfdbff'
LIGHT='#e3efff'
EDGE='#6593cf'
ORANGE='#ffd58c'
INK='#3c4650'

bmp() {  # bmp <id> <size> <draw arguments...>
  local id=$1 size=$2; shift 2
  convert -size "$size" xc:none "$@" -type TrueColorAlpha "BMP:$id.bmp"
}
face() {  # face <id> <top colour> <bottom colour>
  bmp "$1" 24x24 \( -size 24x24 "gradient:$2-$3" \) -compose over -composite \
      -fill none -stroke $EDGE -draw "roundrectangle 0,0 23,23 3,3"
}

bmp 368 32x32 \( -size 32x32 "gradient:$LIGHT-$PALE" \) -compose over -composite
face 369 white $PALE
face 370 $EDGE $PALE
face 371 white $ORANGE
bmp 372 8x8 -fill $LIGHT -stroke $EDGE -draw "rectangle 0,0 7,7"
bmp 374 32x6 -fill $PALE -stroke $EDGE -draw "roundrectangle 0,0 31,5 2,2"
bmp 375 12x16 -fill $BLUE -stroke $INK -draw "roundrectangle 0,0 11,15 3,3" -stroke $LIGHT -draw "line 3,4 8,4" -draw "line 3,8 8,8"
bmp 377 28x14 -fill $PALE -stroke $EDGE -draw "roundrectangle 0,0 27,13 6,6" -fill $BLUE -stroke none -draw "circle 20,6 20,11"
bmp 378 12x16 -fill $ORANGE -stroke $INK -draw "roundrectangle 0,0 11,15 3,3" -stroke $BLUE -draw "line 3,4 8,4" -draw "line 3,8 8,8"
