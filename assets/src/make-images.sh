#!/bin/sh
# Remakes assets/{ziel,czer,czarny}.jpg, packaging/icons/hopswap-48.png and packaging/windows/hopswap.ico from the SVGs in assets/src and packaging/icons (needs librsvg2-bin, imagemagick).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
assets=$(dirname "$here")
icons=$(dirname "$assets")/packaging/icons
windows=$(dirname "$assets")/packaging/windows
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

# cell NAME PIECE LIGHT MID DARK EDGE MARK TURN: renders cell.svg with these colours and this
# turn of the mark to assets/NAME.jpg
cell() {
  sed -e "s/@PIECE@/$2/" -e "s/@LIGHT@/$3/g" -e "s/@MID@/$4/g" -e "s/@DARK@/$5/g" -e "s/@EDGE@/$6/g" \
    -e "s/@MARK@/$7/g" -e "s/@TURN@/$8/g" \
    "$here/cell.svg" >"$tmp/$1.svg"
  rsvg-convert --width 51 --height 81 --format png --output "$tmp/$1.png" "$tmp/$1.svg"
  # Baseline JFIF, quality 90, 8-bit YCbCr without chroma subsampling, no metadata.
  "$IM" "$tmp/$1.png" -background black -alpha remove -alpha off -colorspace sRGB -depth 8 \
    -strip -interlace none -sampling-factor 1x1 -quality 90 "JPEG:$assets/$1.jpg"
}

# The green piece is light with a dark chevron pointing right, the red one dark with a light
# chevron pointing left: they differ in lightness and in shape, not only in hue, so players who
# see red and green alike, or a greyscale screen, still tell them apart (tests/colour_test.cpp).
cell ziel   inline '#e0ffd0' '#7eea6a' '#3a9a3a' '#1f6a25' '#0b3d12' 'translate(0 0)'
cell czer   inline '#c8403a' '#8c1512' '#340605' '#2a0504' '#ffd0c8' 'matrix(-1 0 0 1 51 0)'
cell czarny none   '#000000' '#000000' '#000000' '#000000' '#000000' 'translate(0 0)'

rsvg-convert --width 48 --height 48 --format png --output "$icons/hopswap-48.png" "$icons/hopswap.svg"
# The Windows program's icon: 16, 32 and 48 pixels as bitmaps, 256 as PNG (ImageMagick's layout).
for size in 16 32 256; do
  rsvg-convert --width $size --height $size --format png --output "$tmp/icon-$size.png" "$icons/hopswap.svg"
done
"$IM" "$tmp/icon-16.png" "$tmp/icon-32.png" "$icons/hopswap-48.png" "$tmp/icon-256.png" \
  -strip -define png:exclude-chunks=date,time "ICO:$windows/hopswap.ico"
