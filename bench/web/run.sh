#!/bin/sh
# run.sh: the browser benchmark, run by hand: builds the web page (preset web),
# then measures it against a bare page in headless Chromium (bench/web/run.py,
# which takes --runs N --games N --gap S --idle S) and writes bench/web/results.md.
set -e
cd "$(dirname "$0")/../.."
scripts/deps.sh test >&2
cmake --preset web >/dev/null
cmake --build --preset web --parallel "$(nproc)" >&2
exec /usr/bin/python3 bench/web/run.py "$@"
