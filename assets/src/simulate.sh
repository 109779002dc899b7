#!/bin/sh
# Shows a picture as a player with a colour-vision deficiency, or a greyscale screen, would see it (needs imagemagick).
# Usage: simulate.sh protanopia|deuteranopia|tritanopia|greyscale IN OUT.png
# The same model as tests/colour_test.cpp: sRGB decoded to linear light, the 3x3 matrix of Machado,
# Oliveira and Fernandes (2009, severity 1.0) or the Rec. 709 luminance, clamped to [0, 1], encoded
# back to sRGB. The output is the same byte for byte on each run with the same ImageMagick.
set -eu

IM=${IM:-/usr/bin/convert}
case "${1:-}" in
protanopia)   m="0.152286 1.052583 -0.204868  0.114503 0.786281 0.099216  -0.003882 -0.048116 1.051998" ;;
deuteranopia) m="0.367322 0.860646 -0.227968  0.280085 0.672501 0.047413  -0.011820 0.042940 0.968881" ;;
tritanopia)   m="1.255528 -0.076749 -0.178779  -0.078411 0.930809 0.147602  0.004733 0.691367 0.303900" ;;
greyscale)    m="0.2126 0.7152 0.0722  0.2126 0.7152 0.0722  0.2126 0.7152 0.0722" ;;
*) echo "usage: $0 protanopia|deuteranopia|tritanopia|greyscale IN OUT.png" >&2; exit 2 ;;
esac
[ $# -eq 3 ] || { echo "usage: $0 $1 IN OUT.png" >&2; exit 2; }

# -colorspace RGB is linear sRGB; ImageMagick's Q16 build clamps the matrix's result to [0, 1].
"$IM" "$2" -alpha off -colorspace RGB -color-matrix "3x3: $m" -colorspace sRGB -depth 8 \
  -strip -define png:exclude-chunks=date,time "PNG24:$3"
