#!/bin/sh
# make-corpus.sh: makes the fuzz targets' seed corpus (corpus/), small pictures of
# every kind the game reads, from the green piece's picture cut down to 12x19
# pixels. Run by hand when a kind is added; the output is committed.
# Needs ImageMagick (convert) and jpegtran (libjpeg-turbo-progs).
set -e
cd "$(dirname "$0")"
src=../../assets/ziel.jpg
out=corpus
rm -rf "$out"
mkdir -p "$out"
small="-resize 12x19! -define png:exclude-chunks=date,time"
fade="-alpha set -channel A -fx 1-i/w +channel"
convert=/usr/bin/convert # ImageMagick's, where Debian puts it
c() { name=$1; shift; $convert "$src" $small "$@"; }
c jpeg-baseline "$out/jpeg-baseline.jpg"
c jpeg-gray -colorspace Gray "$out/jpeg-gray.jpg"
c jpeg-progressive -interlace JPEG "$out/jpeg-progressive.jpg"
c jpeg-444 -sampling-factor 1x1 -quality 95 "$out/jpeg-444.jpg"
c jpeg-ycck -colorspace CMYK "$out/jpeg-ycck.jpg"
c jpeg-restart -define jpeg:restart-interval=1 "$out/jpeg-restart.jpg"
$convert "$src" $small -colorspace CMYK -interlace JPEG "$out/jpeg-cmyk-progressive.jpg"
jpegtran -arithmetic "$out/jpeg-baseline.jpg" >"$out/jpeg-arithmetic.jpg"
c png-rgb PNG24:"$out/png-rgb.png"
c png-rgba $fade PNG32:"$out/png-rgba.png"
c png-16 -depth 16 PNG48:"$out/png-16.png"
c png-16-interlaced -depth 16 -interlace PNG PNG48:"$out/png-16-interlaced.png"
c png-interlaced -interlace PNG PNG24:"$out/png-interlaced.png"
c png-palette -colors 16 PNG8:"$out/png-palette.png"
c png-palette-trns $fade -colors 16 PNG8:"$out/png-palette-trns.png"
c png-gray -colorspace Gray PNG:"$out/png-gray.png"
c png-gray-alpha -colorspace Gray $fade PNG:"$out/png-gray-alpha.png"
c png-1bit -monochrome PNG:"$out/png-1bit.png"
c png-gray16 -colorspace Gray -depth 16 -define png:color-type=0 PNG:"$out/png-gray16.png"
c png-text -set comment "a piece" PNG24:"$out/png-text.png"
c png-ztxt -define png:compression-level=9 -set comment "$(printf 'a piece %.0s' $(seq 40))" \
    PNG24:"$out/png-ztxt.png"
c bmp-1bit -monochrome BMP3:"$out/bmp-1bit.bmp"
c bmp-4bit -colors 16 -type Palette -define bmp:format=bmp3 BMP3:"$out/bmp-4bit.bmp"
c bmp-8bit -colors 200 -type Palette -compress None BMP3:"$out/bmp-8bit.bmp"
c bmp-rle8 -colors 200 -type Palette -compress RLE BMP3:"$out/bmp-rle8.bmp"
c bmp-24 -type TrueColor BMP3:"$out/bmp-24.bmp"
c bmp-32 -alpha on -type TrueColorAlpha BMP:"$out/bmp-32.bmp"
c bmp-565 -define bmp:subtype=RGB565 BMP:"$out/bmp-565.bmp"
c bmp-555 -define bmp:subtype=RGB555 BMP:"$out/bmp-555.bmp"
c bmp-os2 -type TrueColor BMP2:"$out/bmp-os2.bmp"
# Top row first: the height made negative, the rows reversed.
python3 - "$out/bmp-24.bmp" "$out/bmp-topdown.bmp" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
off, w, h = struct.unpack_from('<I', b, 10)[0], *struct.unpack_from('<ii', b, 18)
row = (w * 3 + 3) // 4 * 4
rows = [b[off + i * row: off + (i + 1) * row] for i in range(h)]
b[off:off + row * h] = b''.join(reversed(rows))
struct.pack_into('<i', b, 22, -h)
open(sys.argv[2], 'wb').write(b)
PY
ls -l "$out" | awk '{s += $5} END {print NR - 1 " files, " s " bytes"}'
