#!/bin/sh
# test.sh: installs what is missing, then builds and runs every test of Hop Swap:
# once in an optimised build, once under AddressSanitizer with UndefinedBehaviorSanitizer,
# once under ThreadSanitizer, each in its own build tree; then the web page (Emscripten),
# in headless Chromium.
set -e
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)
for preset in test asan tsan web; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --parallel "$jobs"
    ctest --preset "$preset" --parallel "$jobs"
done
