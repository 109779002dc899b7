#!/bin/sh
# photos.sh: the pictures benchmark's 12 MP photos, made from the game's own pictures:
# each grown to 3000x4000 (a phone camera's 12 MP), with a little noise so that it
# compresses as a photo does (0.3-0.5 MB at quality 70), written to OUT under the
# game's file names. The same bytes every time (the noise's seed is fixed).
#   bench/photos.sh ASSETS OUT
# ImageMagick from Debian's package (scripts/deps.sh test installs it).
set -e
[ $# -eq 2 ] || { echo "usage: $0 ASSETS OUT" >&2; exit 2; }
mkdir -p "$2"
pids=""
for f in ziel.jpg czer.jpg czarny.jpg; do
    /usr/bin/convert -seed 1 "$1/$f" -filter Triangle -resize '3000x4000!' \
        -attenuate 0.2 +noise Gaussian -quality 70 -sampling-factor 2x2 "$2/$f" &
    pids="$pids $!"
done
for p in $pids; do wait "$p"; done
