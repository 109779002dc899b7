#!/bin/sh
# test.sh: installs what is missing, then builds and runs every test of Hop Swap:
# once in an optimised build, once under AddressSanitizer with UndefinedBehaviorSanitizer,
# and once under ThreadSanitizer, each in its own build tree; then the fuzz targets of the
# picture and catalogue readers (libFuzzer, clang), a minute each; then the web page
# (Emscripten), in headless Chromium, Firefox ESR and WebKitGTK (puppeteer-core, axe-core
# and Lighthouse from npm, installed from tests/web/package-lock.json by npm ci). The
# Windows build is made first (cross-compiled), and the optimised build's tests also play
# it under Wine.
set -e
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)
# The tests' tools from npm, as the lock file pins them (again only when it
# changed): puppeteer-core, axe-core and Lighthouse for the page, prettier for
# the format check.
if ! [ tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ]; then
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi
# The Windows program first: the optimised build's tests play it under Wine.
echo "== windows"
cmake --preset windows >/dev/null
cmake --build --preset windows --parallel "$jobs"
for preset in test asan tsan fuzz web; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --parallel "$jobs"
    ctest --preset "$preset" --parallel "$jobs"
done
