#!/usr/bin/env bash
# Draws the wizards' button images with ImageMagick (32-bit BMP with alpha, 24 × 24):
# Back 286 and Next 287 of the wizard view; the restoration page's stop 288, play from
# the cursor 289, play all 290, zoom in 291 and out 292, edit 300, add 301, detect
# tracks 302, interpolate 303 and noise analysis 362 (remove is the record page's 283);
# the import page's file 293, turntable 294, tape 295 and help 296; the export page's
# CD 297 and files 298; the file export page's folder 349 and options 350; the batch
# wizard's load chain 354 and Start 355. The results are committed; run this again only
# after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"

INK='#3c4650'
RED='#d23c3c'
BLUE='#4682b4'
GREEN='#3c9646'
YELLOW='#e6b43c'
PAPER='#ffffff'
LIGHT='#dce6f0'

button() {  # button <bitmap id> <draw commands...>
  local out=$1; shift
  convert -size 24x24 xc:none -strokewidth 1 "$@" -type TrueColorAlpha "BMP:$out.bmp"
}

button 286 -fill $BLUE -stroke none -draw "polygon 3,12 12,4 12,9 21,9 21,15 12,15 12,20"
button 287 -fill $BLUE -stroke none -draw "polygon 21,12 12,4 12,9 3,9 3,15 12,15 12,20"
button 288 -fill $INK -stroke none -draw "rectangle 6,6 18,18"
button 289 -fill $INK -stroke none -draw "rectangle 5,4 6,20" -fill $GREEN -draw "polygon 9,5 20,12 9,19"
button 290 -fill $GREEN -stroke none -draw "polygon 5,5 16,12 5,19" -fill $INK -draw "rectangle 17,5 19,19"
button 291 -fill $LIGHT -stroke $INK -strokewidth 2 -draw "circle 10,10 10,17" -draw "line 15,15 21,21" \
           -strokewidth 2 -draw "line 7,10 13,10" -draw "line 10,7 10,13"
button 292 -fill $LIGHT -stroke $INK -strokewidth 2 -draw "circle 10,10 10,17" -draw "line 15,15 21,21" \
           -strokewidth 2 -draw "line 7,10 13,10"
button 293 -fill $PAPER -stroke $INK -draw "polygon 5,2 15,2 19,6 19,21 5,21" -draw "line 15,2 15,6" -draw "line 15,6 19,6" \
           -fill none -stroke $BLUE -draw "polyline 7,14 9,10 11,17 13,9 15,15 17,13"
button 294 -fill $INK -stroke none -draw "circle 11,12 11,2" -fill $RED -draw "circle 11,12 11,9" \
           -fill $PAPER -draw "circle 11,12 11,11" -stroke $INK -strokewidth 2 -draw "line 21,3 16,15"
button 295 -fill $INK -stroke none -draw "roundrectangle 1,5 22,19 2,2" -fill $PAPER -draw "rectangle 4,8 19,14" \
           -fill $INK -draw "circle 8,11 8,13" -draw "circle 15,11 15,13"
button 296 -fill $BLUE -stroke none -draw "circle 12,12 12,2" -fill $PAPER -stroke $PAPER -strokewidth 3 \
           -draw "arc 8,5 16,13 180,20" -draw "line 12,13 12,15" -draw "point 12,19"
button 297 -fill $LIGHT -stroke $INK -draw "circle 12,12 12,2" -fill $PAPER -draw "circle 12,12 12,9" \
           -fill none -stroke $BLUE -draw "arc 5,5 19,19 200,280"
button 298 -fill $PAPER -stroke $INK -draw "rectangle 3,6 14,21" -draw "rectangle 9,2 20,17" \
           -fill none -stroke $BLUE -draw "polyline 11,10 13,7 15,13 17,8 19,11"
button 300 -fill $YELLOW -stroke $INK -draw "polygon 4,20 6,14 17,3 21,7 10,18" -fill $INK -draw "polygon 4,20 6,14 10,18"
button 301 -fill $GREEN -stroke none -draw "rectangle 10,4 14,20" -draw "rectangle 4,10 20,14"
button 302 -fill none -stroke $BLUE -draw "polyline 1,12 3,8 5,16 7,10 9,12" -draw "polyline 15,12 17,7 19,17 21,9 23,12" \
           -stroke $RED -strokewidth 2 -draw "line 12,3 12,21"
button 303 -fill none -stroke $BLUE -strokewidth 2 -draw "polyline 2,14 6,10 9,12" -draw "polyline 15,12 18,10 22,14" \
           -stroke $GREEN -draw "line 9,12 15,12"
button 349 -fill $YELLOW -stroke $INK -draw "polygon 2,6 9,6 11,8 21,8 21,20 2,20" -fill $LIGHT -stroke $INK -draw "circle 15,14 15,18" \
           -strokewidth 2 -draw "line 18,17 22,21"
button 350 -fill $INK -stroke none -draw "circle 12,12 12,3" -fill none -stroke $INK -strokewidth 3 \
           -draw "line 12,1 12,23" -draw "line 1,12 23,12" -draw "line 4,4 20,20" -draw "line 20,4 4,20" \
           -fill $PAPER -stroke none -draw "circle 12,12 12,9"
button 362 -fill none -stroke $INK -draw "line 2,20 22,20" -stroke $BLUE -draw "polyline 2,18 5,12 8,16 11,9 14,15 17,11 20,17 22,14"
button 354 -fill $YELLOW -stroke $INK -draw "polygon 2,4 9,4 11,6 21,6 21,16 2,16" \
           -fill $LIGHT -stroke $BLUE -draw "rectangle 1,15 7,21" -draw "rectangle 9,15 15,21" -draw "rectangle 17,15 23,21" \
           -stroke $INK -draw "line 7,18 9,18" -draw "line 15,18 17,18"
button 355 -fill $GREEN -stroke none -draw "polygon 5,3 20,12 5,21" -fill $LIGHT -draw "polygon 8,8 15,12 8,16"
