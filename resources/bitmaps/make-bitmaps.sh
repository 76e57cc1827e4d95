#!/usr/bin/env bash
# Draws the program's toolbar strips and small bitmaps with ImageMagick. The results
# are committed; run this again only after changing a drawing.
#   <toolbar id>.png   button images side by side, 16 × 15 each (toolbars/*.tb)
#   <bitmap id>.bmp    32-bit bitmaps with alpha (channel buttons of the wave view)
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

INK='#3c4650'      # outlines
BLUE='#4682b4'     # the program's blue
LIGHT='#dce6f0'
PAPER='#ffffff'
RED='#c8323c'
GREEN='#3c9646'
YELLOW='#e6b43c'

icon() {  # icon <file> <draw commands...>
  local out=$1; shift
  convert -size 16x15 xc:none -strokewidth 1 "$@" "$tmp/$out.png"
}

# Standard toolbar (128).
icon new    -fill $PAPER -stroke $INK -draw "polygon 3,1 10,1 13,4 13,13 3,13" -draw "line 10,1 10,4" -draw "line 10,4 13,4" \
            -fill $RED -stroke none -draw "circle 8,9 8,11"
icon open   -fill $YELLOW -stroke $INK -draw "polygon 1,4 6,4 7,5 14,5 14,13 1,13" -fill '#f5d27a' -draw "polygon 3,8 15,8 13,13 1,13"
icon save   -fill $BLUE -stroke $INK -draw "rectangle 2,1 13,13" -fill $PAPER -stroke none -draw "rectangle 4,2 11,6" \
            -fill $LIGHT -draw "rectangle 5,9 10,13"
icon cut    -fill none -stroke $INK -draw "line 4,1 10,9" -draw "line 11,1 5,9" -draw "circle 4,11 4,13" -draw "circle 11,11 11,13"
icon copy   -fill $PAPER -stroke $INK -draw "rectangle 2,1 9,10" -draw "rectangle 6,4 13,13"
icon paste  -fill '#b48c5a' -stroke $INK -draw "rectangle 2,2 11,13" -fill $PAPER -draw "rectangle 6,5 14,14" \
            -fill $LIGHT -stroke $INK -draw "rectangle 4,1 9,3"
icon undo   -fill none -stroke $BLUE -strokewidth 2 -draw "arc 3,4 13,13 180,360" -fill $BLUE -stroke none -draw "polygon 0,8 6,8 3,12"
icon redo   -fill none -stroke $BLUE -strokewidth 2 -draw "arc 2,4 12,13 180,360" -fill $BLUE -stroke none -draw "polygon 9,8 15,8 12,12"
icon select -fill $LIGHT -stroke none -draw "rectangle 4,1 11,13" -stroke $INK -draw "line 4,1 4,13" -draw "line 11,1 11,13" \
            -draw "line 2,1 6,1" -draw "line 2,13 6,13" -draw "line 9,1 13,1" -draw "line 9,13 13,13"
icon zoom   -fill $LIGHT -stroke $INK -draw "circle 6,6 6,11" -strokewidth 2 -draw "line 10,10 14,14" -strokewidth 1 -draw "line 4,6 8,6" -draw "line 6,4 6,8"
icon scrub  -fill none -stroke $BLUE -draw "polyline 1,7 3,3 5,11 7,2 9,12 11,4 13,9 15,7" -stroke $INK -draw "line 8,0 8,14"
icon back   -fill $BLUE -stroke none -draw "polygon 1,7 7,2 7,5 14,5 14,9 7,9 7,12"
icon all    -fill $BLUE -stroke none -draw "polygon 2,7 6,3 6,11" -draw "polygon 13,7 9,3 9,11" -fill $INK -draw "rectangle 0,2 0,12" -draw "rectangle 15,2 15,12"
icon chans  -fill none -stroke $BLUE -draw "polyline 1,4 3,2 5,6 7,1 9,6 11,3 14,4" -stroke $GREEN -draw "polyline 1,11 3,9 5,13 7,8 9,13 11,10 14,11"
convert "$tmp"/{new,open,save,cut,copy,paste,undo,redo,select,zoom,scrub,back,all,chans}.png +append -depth 8 128.png

# Transport toolbar (214).
icon record -fill $RED -stroke '#78141e' -draw "circle 8,7 8,12"
icon start  -fill $INK -stroke none -draw "rectangle 2,2 3,12" -fill $BLUE -draw "polygon 4,7 13,2 13,12"
icon rewind -fill $BLUE -stroke none -draw "polygon 1,7 8,2 8,12" -draw "polygon 7,7 14,2 14,12"
icon play   -fill $GREEN -stroke none -draw "polygon 4,1 13,7 4,13"
icon playall -fill $GREEN -stroke none -draw "polygon 2,1 10,7 2,13" -fill $INK -draw "rectangle 12,1 13,13"
icon loop   -fill none -stroke $GREEN -strokewidth 2 -draw "arc 2,2 13,12 200,520" -fill $GREEN -stroke none -draw "polygon 10,0 15,3 10,6"
icon stop   -fill $INK -stroke none -draw "rectangle 3,2 12,11"
icon pause  -fill $INK -stroke none -draw "rectangle 3,2 6,12" -draw "rectangle 9,2 12,12"
icon ffwd   -fill $BLUE -stroke none -draw "polygon 1,2 8,7 1,12" -draw "polygon 7,2 14,7 7,12"
icon end    -fill $BLUE -stroke none -draw "polygon 2,2 11,7 2,12" -fill $INK -draw "rectangle 12,2 13,12"
convert "$tmp"/{record,start,rewind,play,playall,loop,stop,pause,ffwd,end}.png +append -depth 8 214.png

# Channel buttons of the wave view: a rounded tag with the channel's letters.
channel() {  # channel <bitmap id> <text>
  convert -size 14x14 xc:none -fill $BLUE -stroke none -draw "roundrectangle 0,0 13,13 3,3" \
          -fill white -font DejaVu-Sans-Bold -pointsize 7 -gravity center -annotate +0+0 "$2" \
          -type TrueColorAlpha "BMP:$1.bmp"
}
channel 336 L     # front left
channel 329 R     # front right
channel 335 M     # centre, and the one channel of a mono file
channel 330 LFE   # low-frequency effects
channel 333 HL    # rear left
channel 334 HR    # rear right
channel 331 ZL    # extra left
channel 332 ZR    # extra right
