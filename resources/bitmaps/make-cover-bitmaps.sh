#!/usr/bin/env bash
# Draws the cover designer's toolbar strips with ImageMagick, 16 × 15 per button:
#   20128.png  new, open, save, cut, copy, paste, print, help
#   20310.png  select, rectangle, text, image
#   20325.png  disc, inlay, booklet, booklet back
# and the new-cover images and the about picture (below).
# The results are committed; run this again only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"
INK='#3c4650'
PAPER='#ffffff'
BLUE='#3c64b4'
YELLOW='#e6be3c'
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
button() { convert -size 16x15 xc:none -stroke "$INK" -strokewidth 1 "$@" "PNG32:$t/$n.png"; n=$((n + 1)); }

n=0
button -fill "$PAPER" -draw "polygon 3,1 10,1 13,4 13,13 3,13 3,1" -draw "line 10,1 10,4" -draw "line 10,4 13,4"
button -fill "$YELLOW" -draw "polygon 1,4 6,4 7,5 14,5 14,13 1,13 1,4"
button -fill "$BLUE" -draw "rectangle 2,1 13,13" -fill "$PAPER" -draw "rectangle 4,1 11,6" -draw "rectangle 5,9 10,13"
button -fill none -draw "circle 4,11 6,13" -draw "circle 11,11 13,13" -draw "line 5,9 11,1" -draw "line 10,9 4,1"
button -fill "$PAPER" -draw "rectangle 1,1 8,10" -draw "rectangle 6,4 13,13"
button -fill "$YELLOW" -draw "rectangle 2,2 11,13" -fill "$PAPER" -draw "rectangle 6,5 14,14"
button -fill "$PAPER" -draw "rectangle 4,1 11,5" -fill "#b4b4b4" -draw "rectangle 1,5 14,11" -fill "$PAPER" -draw "rectangle 4,9 11,14"
button -fill "$BLUE" -draw "circle 7,7 7,1" -fill "$PAPER" -stroke "$PAPER" -draw "text 5,11 '?'"
convert "$t"/{0..7}.png +append PNG32:20128.png

n=0
button -fill "$INK" -draw "polygon 4,1 4,13 7,10 10,14 12,13 9,9 13,9"
button -fill "$PAPER" -draw "rectangle 2,3 13,11"
button -fill "$INK" -stroke none -draw "polygon 3,2 12,2 12,4 8.5,4 8.5,13 6.5,13 6.5,4 3,4"
button -fill "$PAPER" -draw "rectangle 1,2 14,12" -fill "$BLUE" -stroke none -draw "polygon 2,11 6,6 9,9 11,7 13,11"
convert "$t"/{0..3}.png +append PNG32:20310.png

n=0
button -fill "$BLUE" -draw "circle 7,7 7,1" -fill "$PAPER" -draw "circle 7,7 7,5"
button -fill "$PAPER" -draw "rectangle 1,2 14,12" -draw "line 3,2 3,12" -draw "line 12,2 12,12"
button -fill "$PAPER" -draw "rectangle 2,1 13,13" -fill "$BLUE" -stroke none -draw "rectangle 4,3 11,6"
button -fill "$PAPER" -draw "rectangle 2,1 13,13" -draw "line 4,5 11,5" -draw "line 4,8 11,8" -draw "line 4,11 9,11"
convert "$t"/{0..3}.png +append PNG32:20325.png

# 20323.bmp  the new-cover dialog's CD and DVD images, 48 × 48 each, magenta transparent
n=0
layout() { convert -size 48x48 +antialias xc:'#ff00ff' -stroke "$INK" -strokewidth 1 "$@" "PNG24:$t/l$n.png"; n=$((n + 1)); }
# The labels small enough to stay inside the disc's ring and the case's white label.
layout -fill "$BLUE" -draw "circle 24,24 24,3" -fill '#ff00ff' -draw "circle 24,24 24,18" \
  -fill "$PAPER" -stroke none -pointsize 10 -gravity north -draw "text 0,6 'CD'"
layout -fill "$INK" -draw "rectangle 9,2 38,45" -fill "$PAPER" -draw "rectangle 12,5 35,42" \
  -fill "$BLUE" -stroke none -draw "rectangle 14,8 33,22" -fill "$INK" -pointsize 9 -gravity north -draw "text 0,27 'DVD'"
convert "$t"/l0.png "$t"/l1.png +append -type TrueColor BMP3:20323.bmp

# 20339.png  the about box's picture (the whole box): a disc on a blue ground
convert -size 400x300 gradient:'#1e3c78'-'#8cb4e6' \
  -fill "$PAPER" -stroke "$INK" -draw "circle 300,90 300,20" -fill "$YELLOW" -draw "circle 300,90 300,70" \
  -fill "$PAPER" -stroke none -pointsize 34 -draw "text 20,60 'Inlayra'" \
  -pointsize 13 -draw "text 22,82 'Cover-Designer'" \
  -fill '#f0f0f0' -draw "rectangle 0,180 400,300" PNG24:20339.png
