#!/bin/sh
# test.sh: installs what is missing, builds Hop Swap with its tests and runs every test.
set -e
cd "$(dirname "$0")"
scripts/deps.sh test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSWAP_TESTS=ON >/dev/null
cmake --build build-test --parallel "$(nproc)"
ctest --test-dir build-test --output-on-failure --parallel "$(nproc)"
