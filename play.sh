#!/bin/sh
# play.sh: installs what is missing, builds Hop Swap and starts it.
# Standard output carries only the game's own lines; installing and building talk on stderr.
set -e
cd "$(dirname "$0")"
scripts/deps.sh play >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSWAP_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target hopswap >&2
cd assets
exec ../build/hopswap
