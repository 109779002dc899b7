#!/bin/sh
# run.sh: the browser benchmark, run by hand: builds the web page (preset web),
# then measures it against a bare page in headless Chromium (bench/web/run.py,
# which takes --runs N --games N --gap S --quickgap S --quickgames N --idle S
# --lighthouse N) and writes bench/web/results.md. Lighthouse comes from npm
# (tests/web/package-lock.json), installed here by npm ci when missing.
set -e
cd "$(dirname "$0")/../.."
scripts/deps.sh test >&2
[ -x tests/web/node_modules/.bin/lighthouse ] ||
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) >&2
cmake --preset web >/dev/null
cmake --build --preset web --parallel "$(nproc)" >&2
cmake --build --preset web --parallel "$(nproc)" --target bench_decode_page >&2
exec /usr/bin/python3 bench/web/run.py "$@"
