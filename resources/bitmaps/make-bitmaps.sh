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

# Volume toolbar (318).
icon mute   -fill $INK -stroke none -draw "polygon 1,5 4,5 8,1 8,13 4,9 1,9" -stroke $RED -strokewidth 2 -draw "line 10,4 15,10" -draw "line 15,4 10,10"
icon normal -fill none -stroke $BLUE -draw "polyline 0,7 2,3 4,11 6,2 8,12 10,4 12,10 14,7" -stroke $INK -draw "line 0,1 15,1" -draw "line 0,13 15,13"
icon volume -fill $INK -stroke none -draw "polygon 1,5 4,5 8,1 8,13 4,9 1,9" -fill none -stroke $BLUE -draw "arc 6,3 12,11 -60,60" -draw "arc 6,0 15,14 -60,60"
icon curve  -fill none -stroke $BLUE -strokewidth 2 -draw "bezier 1,12 5,12 9,2 14,2" -stroke $INK -strokewidth 1 -draw "line 0,14 15,14"
icon fade   -fill $LIGHT -stroke $BLUE -draw "polygon 1,13 14,2 14,13"
icon mixer  -stroke $INK -draw "line 4,1 4,13" -draw "line 11,1 11,13" -fill $BLUE -stroke none -draw "rectangle 2,8 6,10" -draw "rectangle 9,3 13,5"
convert "$tmp"/{mute,normal,volume,curve,fade,mixer}.png +append -depth 8 318.png

# Effects toolbar (315).
icon dynamics -fill none -stroke $BLUE -strokewidth 2 -draw "polyline 1,13 8,6 14,4" -stroke $INK -strokewidth 1 -draw "line 1,14 14,14" -draw "line 1,1 1,14"
icon limiter  -fill none -stroke $BLUE -strokewidth 2 -draw "polyline 1,12 6,4 14,4" -stroke $RED -strokewidth 1 -draw "line 0,3 15,3"
icon echo     -fill $BLUE -stroke none -draw "rectangle 1,2 3,13" -draw "rectangle 6,5 8,13" -draw "rectangle 11,8 13,13"
icon reverb   -stroke $BLUE -draw "line 1,2 1,13" -draw "line 3,4 3,13" -draw "line 5,6 5,13" -draw "line 7,8 7,13" -draw "line 9,9 9,13" -draw "line 11,10 11,13" -draw "line 13,11 13,13"
icon flanger  -fill none -stroke $BLUE -draw "polyline 0,5 3,2 6,5 9,8 12,5 15,2" -stroke $GREEN -draw "polyline 0,10 3,7 6,10 9,13 12,10 15,7"
icon chorus   -fill none -stroke $BLUE -draw "polyline 0,3 4,1 8,3 12,5 15,3" -draw "polyline 0,7 4,5 8,7 12,9 15,7" -draw "polyline 0,11 4,9 8,11 12,13 15,11"
icon harmony  -fill $BLUE -stroke $BLUE -draw "ellipse 4,11 3,2 0,360" -draw "ellipse 11,8 3,2 0,360" -draw "line 6,11 6,2" -draw "line 13,8 13,1"
icon transpose -fill $BLUE -stroke none -draw "polygon 4,1 8,6 0,6" -draw "rectangle 3,6 5,13" -fill $GREEN -draw "polygon 11,13 15,8 7,8" -draw "rectangle 10,1 12,8"
icon stretch  -fill $BLUE -stroke none -draw "polygon 0,7 4,3 4,11" -draw "polygon 15,7 11,3 11,11" -draw "rectangle 4,6 11,8" -fill $INK -draw "rectangle 7,1 8,13"
icon chanclick -fill $PAPER -stroke $INK -draw "polygon 3,1 3,13 6,10 9,14 11,13 8,9 12,9"
icon distort  -fill none -stroke $BLUE -strokewidth 2 -draw "polyline 0,7 2,3 5,3 7,7 9,11 12,11 14,7" -stroke $RED -strokewidth 1 -draw "line 0,3 15,3" -draw "line 0,11 15,11"
convert "$tmp"/{dynamics,limiter,echo,reverb,flanger,chorus,harmony,transpose,stretch,chanclick,distort}.png +append -depth 8 315.png

# Enhancement toolbar (320).
icon interp   -fill none -stroke $BLUE -draw "polyline 0,8 3,4 5,8" -stroke $GREEN -draw "line 5,8 10,8" -stroke $BLUE -draw "polyline 10,8 12,12 15,7"
icon declick  -fill none -stroke $BLUE -draw "polyline 0,8 3,6 6,9 9,7 12,9 15,7" -stroke $RED -draw "line 7,1 7,13"
icon peakmend -fill none -stroke $BLUE -strokewidth 2 -draw "arc 2,2 13,16 180,360" -stroke $RED -strokewidth 1 -draw "line 0,4 15,4"
icon denoise  -fill none -stroke $LIGHT -draw "polyline 0,5 1,3 2,6 3,2 4,5 5,3 6,6 7,4" -stroke $BLUE -strokewidth 2 -draw "line 8,9 15,9" -stroke $INK -strokewidth 1 -draw "polygon 6,7 9,9 6,11"
icon analyse  -fill $LIGHT -stroke $INK -draw "circle 6,6 6,11" -strokewidth 2 -draw "line 10,10 14,14" -strokewidth 1 -stroke $BLUE -draw "polyline 3,6 4,4 5,8 6,3 7,7 8,5 9,6"
icon quiet    -fill none -stroke $BLUE -draw "bezier 11,2 4,1 4,7 8,7" -draw "bezier 8,7 12,7 12,13 4,12"
icon phono    -fill $INK -stroke none -draw "circle 8,7 8,14" -fill $RED -draw "circle 8,7 8,9" -fill $PAPER -draw "circle 8,7 8,8"
icon eq       -stroke $INK -draw "line 3,1 3,13" -draw "line 8,1 8,13" -draw "line 13,1 13,13" -fill $BLUE -stroke none -draw "rectangle 1,9 5,10" -draw "rectangle 6,3 10,4" -draw "rectangle 11,6 15,7"
icon widen    -fill $BLUE -stroke none -draw "polygon 0,7 4,3 4,11" -draw "polygon 15,7 11,3 11,11" -fill $INK -draw "circle 8,7 8,9"
icon dcfix    -fill none -stroke $BLUE -draw "polyline 0,10 3,7 6,12 9,8 12,12 15,9" -stroke $INK -draw "line 0,7 15,7" -stroke $GREEN -draw "line 8,1 8,5" -fill $GREEN -stroke none -draw "polygon 6,3 10,3 8,0"
icon hfsynth  -stroke $BLUE -draw "line 1,13 1,6" -draw "line 3,13 3,3" -draw "line 5,13 5,7" -draw "line 7,13 7,2" -draw "line 9,13 9,5" -draw "line 11,13 11,1" -draw "line 13,13 13,4"
convert "$tmp"/{interp,declick,peakmend,denoise,analyse,quiet,phono,eq,widen,dcfix,hfsynth}.png +append -depth 8 320.png

# Channels toolbar (261): the speaker of each channel position lit on a surround plan.
speaker() {  # speaker <name> <x> <y>
  local grey='#a0aab4'
  icon "$1" -fill $grey -stroke none -draw "circle 2,2 2,3" -draw "circle 13,2 13,3" -draw "circle 8,1 8,2" \
        -draw "circle 8,13 8,14" -draw "circle 2,12 2,13" -draw "circle 13,12 13,13" -draw "circle 1,7 1,8" -draw "circle 14,7 14,8" \
        -fill $INK -draw "rectangle 6,6 9,8" -fill $BLUE -draw "circle $2,$3 $2,$(($3 + 2))"
}
speaker ch0 2 2; speaker ch1 13 2; speaker ch2 8 1; speaker ch3 8 13
speaker ch4 2 12; speaker ch5 13 12; speaker ch6 1 7; speaker ch7 14 7
convert "$tmp"/ch{0,1,2,3,4,5,6,7}.png +append -depth 8 261.png

# Images for menu items without a toolbar of their own (324).
icon cd       -fill $LIGHT -stroke $INK -draw "circle 8,7 8,14" -fill $PAPER -draw "circle 8,7 8,9"
icon wizard   -stroke $INK -strokewidth 2 -draw "line 2,13 10,5" -fill $YELLOW -stroke none -draw "polygon 12,0 13,3 16,3 13,5 14,8 12,6 9,8 10,5 8,3 11,3"
icon overwrite -fill '#b48c5a' -stroke $INK -draw "rectangle 2,2 11,13" -fill $RED -stroke none -draw "rectangle 5,6 14,9"
icon mixpaste -fill '#b48c5a' -stroke $INK -draw "rectangle 2,2 11,13" -fill $GREEN -stroke none -draw "rectangle 8,5 10,13" -draw "rectangle 5,8 13,10"
icon delete   -stroke $RED -strokewidth 2 -draw "line 3,2 12,12" -draw "line 12,2 3,12"
icon region   -fill $LIGHT -stroke none -draw "rectangle 3,3 12,12" -stroke $BLUE -draw "line 3,1 3,13" -draw "line 12,1 12,13" -draw "line 3,3 12,3"
icon marker   -stroke $INK -draw "line 4,1 4,14" -fill $RED -stroke none -draw "polygon 5,1 13,4 5,7"
icon fullscreen -fill none -stroke $INK -draw "polyline 1,5 1,1 5,1" -draw "polyline 10,1 14,1 14,5" -draw "polyline 1,9 1,13 5,13" -draw "polyline 14,9 14,13 10,13"
icon stats    -fill $BLUE -stroke none -draw "rectangle 1,8 3,13" -draw "rectangle 5,4 7,13" -draw "rectangle 9,6 11,13" -draw "rectangle 13,2 15,13"
icon zoomout  -fill $LIGHT -stroke $INK -draw "circle 6,6 6,11" -strokewidth 2 -draw "line 10,10 14,14" -strokewidth 1 -draw "line 4,6 8,6"
icon zoomin   -fill $LIGHT -stroke $INK -draw "circle 6,6 6,11" -strokewidth 2 -draw "line 10,10 14,14" -strokewidth 1 -draw "line 4,6 8,6" -draw "line 6,4 6,8"
icon cascade  -fill $PAPER -stroke $INK -draw "rectangle 1,1 9,7" -draw "rectangle 4,4 12,10" -draw "rectangle 7,7 15,13"
icon tilev    -fill $PAPER -stroke $INK -draw "rectangle 1,1 7,13" -draw "rectangle 8,1 14,13"
icon tileh    -fill $PAPER -stroke $INK -draw "rectangle 1,1 14,6" -draw "rectangle 1,7 14,13"
icon batch    -fill $PAPER -stroke $INK -draw "rectangle 5,1 14,9" -draw "rectangle 3,3 12,11" -draw "rectangle 1,5 10,13"
icon misc1    -fill $BLUE -stroke none -draw "circle 8,7 8,11"
icon misc2    -fill none -stroke $BLUE -strokewidth 2 -draw "circle 8,7 8,11"
icon multiband -fill $BLUE -stroke none -draw "rectangle 1,9 4,13" -fill $GREEN -draw "rectangle 6,5 9,13" -fill $RED -draw "rectangle 11,7 14,13"
icon session  -fill $LIGHT -stroke $INK -draw "rectangle 1,1 14,4" -draw "rectangle 1,6 14,9" -draw "rectangle 1,11 14,14" -fill $BLUE -stroke none -draw "rectangle 3,2 8,3" -draw "rectangle 6,7 12,8" -draw "rectangle 2,12 6,13"
convert "$tmp"/{cd,wizard,overwrite,mixpaste,delete,region,marker,fullscreen,stats,zoomout,zoomin,cascade,tilev,tileh,batch,misc1,misc2,multiband,session}.png +append -depth 8 324.png

# Effect-chain pane (412): add, remove, apply, open, save, play through, stop.
icon chainadd  -fill $LIGHT -stroke $INK -draw "rectangle 1,4 9,10" -fill $GREEN -stroke none -draw "rectangle 11,2 13,10" -draw "rectangle 8,5 16,7"
icon chaindel  -fill $LIGHT -stroke $INK -draw "rectangle 1,4 9,10" -stroke $RED -strokewidth 2 -draw "line 10,3 15,9" -draw "line 15,3 10,9"
icon chainrun  -fill $LIGHT -stroke $INK -draw "rectangle 1,2 6,6" -draw "rectangle 1,8 6,12" -stroke $BLUE -draw "line 6,4 9,4" -draw "line 6,10 9,10" -draw "line 9,4 9,10" -fill $BLUE -stroke none -draw "polygon 10,4 15,7 10,10"
icon chainopen -fill $YELLOW -stroke $INK -draw "polygon 1,4 6,4 7,5 14,5 14,13 1,13" -fill '#f5d27a' -draw "polygon 3,8 15,8 13,13 1,13"
icon chainsave -fill $BLUE -stroke $INK -draw "rectangle 2,1 13,13" -fill $PAPER -stroke none -draw "rectangle 4,2 11,6" -fill $LIGHT -draw "rectangle 5,9 10,13"
icon chainplay -fill $GREEN -stroke none -draw "polygon 4,1 13,7 4,13" -fill $LIGHT -stroke $INK -draw "rectangle 0,9 5,14"
icon chainstop -fill $INK -stroke none -draw "rectangle 3,2 12,11"
convert "$tmp"/{chainadd,chaindel,chainrun,chainopen,chainsave,chainplay,chainstop}.png +append -depth 8 412.png

# Large images (one and a half times the size) for screens above 96 pixels per inch.
large() {  # large <strip> <large bitmap id>
  local w h
  w=$(identify -format %w "$1.png"); h=$(identify -format %h "$1.png")
  convert "$1.png" -filter Catrom -resize "$((w * 3 / 2))x$((h * 3 / 2))!" -depth 8 "$2.png"
}
large 128 597; large 214 598; large 318 599; large 315 600; large 320 601; large 261 603; large 324 605; large 412 604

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
