#!/bin/sh
# Remakes assets/{ziel,czer,czarny}.jpg and packaging/icons/hopswap-48.png from the SVGs in assets/src and packaging/icons (needs librsvg2-bin, imagemagick).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
assets=$(dirname "$here")
icons=$(dirname "$assets")/packaging/icons
# The real ImageMagick: /usr/local/bin/convert may be a stand-in.
IM=${IM:-/usr/bin/convert}

for tool in rsvg-convert "$IM"; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "make-images.sh: $tool not found (apt-get install librsvg2-bin imagemagick)" >&2
    exit 1
  }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# cell NAME PIECE LIGHT MID DARK EDGE: renders cell.svg with these colours to assets/NAME.jpg
cell() {
  sed -e "s/@PIECE@/$2/" -e "s/@LIGHT@/$3/g" -e "s/@MID@/$4/g" -e "s/@DARK@/$5/g" -e "s/@EDGE@/$6/g" \
    "$here/cell.svg" >"$tmp/$1.svg"
  rsvg-convert --width 51 --height 81 --format png --output "$tmp/$1.png" "$tmp/$1.svg"
  # Baseline JFIF, quality 90, 8-bit YCbCr without chroma subsampling, no metadata.
  "$IM" "$tmp/$1.png" -background black -alpha remove -alpha off -colorspace sRGB -depth 8 \
    -strip -interlace none -sampling-factor 1x1 -quality 90 "JPEG:$assets/$1.jpg"
}

cell ziel   inline '#8ef07a' '#2fae3c' '#0f4f19' '#0a3311'
cell czer   inline '#ff8a7a' '#d2302a' '#5e0f0d' '#3d0807'
cell czarny none   '#000000' '#000000' '#000000' '#000000'

rsvg-convert --width 48 --height 48 --format png --output "$icons/hopswap-48.png" "$icons/hopswap.svg"
