#!/bin/sh
# play.sh: installs what is missing, builds Hop Swap and starts it.
set -e
cd "$(dirname "$0")"
scripts/deps.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSWAP_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target hopswap
cd assets
exec ../build/hopswap
