#!/usr/bin/env bash
# Draws the start dialog's, splash window's and about box's pictures with ImageMagick
# (32-bit bitmaps with alpha, or 24-bit for the splash picture):
#   385 new recording   606 new session   383 new CD project   388 open a file
#   384 restoration wizard   386 record at once   241 the start dialog's banner
#   360 the splash picture   306 the small logo
# The results are committed; run this again only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"
INK='#3c4650'
BLUE='#4682b4'
LIGHT='#dce6f0'
PAPER='#ffffff'
RED='#c8323c'
YELLOW='#e6b43c'
GREEN='#3c9646'

big() {  # big <id> <draw commands...>
  local out=$1; shift
  convert -size 32x32 xc:none -strokewidth 2 "$@" -type TrueColorAlpha "BMP:$out.bmp"
}
WAVE="polyline 3,16 6,9 9,23 12,5 15,27 18,8 21,22 24,11 27,19 29,16"
big 385 -fill none -stroke $BLUE -draw "$WAVE"
big 606 -fill $LIGHT -stroke $INK -strokewidth 1 -draw "rectangle 2,3 29,10" -draw "rectangle 2,13 29,20" \
        -draw "rectangle 2,23 29,30" -fill $BLUE -stroke none -draw "rectangle 5,5 16,8" -draw "rectangle 12,15 26,18" \
        -draw "rectangle 4,25 12,28"
big 383 -fill $LIGHT -stroke $INK -draw "circle 16,16 16,2" -fill $PAPER -draw "circle 16,16 16,11" -fill $INK -stroke none \
        -draw "circle 16,16 16,14"
big 388 -fill $YELLOW -stroke $INK -strokewidth 1 -draw "polygon 2,8 11,8 13,10 28,10 28,27 2,27" -fill '#f5d27a' \
        -draw "polygon 6,15 31,15 27,27 2,27"
big 384 -fill none -stroke $BLUE -draw "$WAVE" -stroke $GREEN -strokewidth 3 -draw "line 4,28 28,4" -fill $YELLOW -stroke none \
        -draw "polygon 24,2 30,8 28,10 22,4"
big 386 -fill $RED -stroke '#78141e' -draw "circle 16,16 16,5"

# The banner across the start dialog's top: the program's blue, fading to white, with a wave.
convert -size 660x64 gradient:"$BLUE-$PAPER" -rotate 270 -resize '660x64!' \
        -fill none -stroke $PAPER -strokewidth 2 \
        -draw "polyline 20,32 60,14 100,50 140,8 180,56 220,18 260,44 300,26 340,36 380,30" \
        -fill '#1e3c64' -stroke none -font DejaVu-Sans-Bold -pointsize 22 -annotate +470+40 'Sonavelle' \
        -alpha set -type TrueColorAlpha "BMP:241.bmp"
# The splash picture: a dark blue field with the wave and the program's name.
convert -size 480x216 gradient:'#1e3c64-#4682b4' \
        -fill none -stroke '#dce6f0' -strokewidth 3 \
        -draw "polyline 20,150 60,110 100,180 140,90 180,200 220,120 260,170 300,130 340,160 380,140 460,150" \
        -fill $PAPER -stroke none -font DejaVu-Sans-Bold -pointsize 40 -annotate +24+64 'Sonavelle' \
        -font DejaVu-Sans -pointsize 18 -annotate +26+92 'Ferrow Edition' \
        -type TrueColor "BMP3:360.bmp"
# The small logo: a blue disc with a white wave.
convert -size 48x48 xc:none -fill $BLUE -stroke none -draw "circle 24,24 24,2" -fill none -stroke $PAPER -strokewidth 3 \
        -draw "polyline 8,24 14,14 20,34 26,10 32,36 38,18 42,24" -type TrueColorAlpha "BMP:306.bmp"
