#!/usr/bin/env bash
# Draws the CD project's toolbar strip with ImageMagick: 342.png (16 x 15 per button)
# and its large images 602.png (24 x 22), in the order of toolbar 342's buttons:
#   burn, erase, add file, remove, play, stop, disc properties, cover designer.
# The results are committed; run this again only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"
INK='#3c4650'
GREEN='#3c9646'
RED='#c83c32'
DISC="fill #d2d7de stroke $INK circle 8,7.5 8,1 fill white circle 8,7.5 8,5.5"
icons=(
  "$DISC fill $RED stroke none circle 12.5,11.5 12.5,8.5"
  "$DISC stroke $RED stroke-width 2 line 9,8 15,14 line 15,8 9,14"
  "fill white stroke $INK polygon 2,1 9,1 12,4 12,14 2,14 fill $GREEN stroke none rectangle 10,9 15,11 rectangle 11.5,7 13.5,13"
  "fill white stroke $INK polygon 2,1 9,1 12,4 12,14 2,14 fill $RED stroke none rectangle 9,9 15,11"
  "fill $GREEN stroke none polygon 4,2 13,7.5 4,13"
  "fill $INK stroke none rectangle 3,3 12,12"
  "$DISC fill $INK stroke none rectangle 11,9 15,14 fill white rectangle 12,10 14,10.6 rectangle 12,12 14,12.6"
  "fill #e8e2c8 stroke $INK rectangle 1,2 14,13 line 7.5,2 7.5,13 fill $INK stroke none rectangle 9,4 13,5 rectangle 9,7 13,8 rectangle 9,10 12,11"
)
strip() {  # $1 scale, $2 width, $3 height, $4 output
  local parts=()
  for i in "${!icons[@]}"; do
    convert -size "$2x$3" xc:none -draw "scale $1,$1 ${icons[$i]}" +repage "PNG32:/tmp/cd-icon-$i.png"
    parts+=("/tmp/cd-icon-$i.png")
  done
  convert "${parts[@]}" +append +repage "PNG32:$4"
  rm -f "${parts[@]}"
}
strip 1 16 15 342.png
strip 1.5 24 22 602.png
