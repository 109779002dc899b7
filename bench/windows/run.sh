#!/bin/sh
# run.sh: the Windows build's benchmark. Builds hopswap.exe, the bare window
# (bench_bare.exe) and bench_decode.exe with the windows preset, the runner
# (bench_run, in build-bench/), makes the benchmark's own Wine prefix when missing
# (about 30 s, once), then runs the programs under Wine on a private Xvfb, prints
# the table and writes bench/windows/results.md.
# Run by hand, from anywhere:  bench/windows/run.sh [bench_run options]
#   --runs N    start-up pairs (20)            --warm N   warm-up starts of each (3)
#   --games N   pairs of press games (10)      --idle S   seconds of each idle measure (5)
#   --idles N   idle measures of each (3)
#   --pictures  the pictures benchmark instead: own pictures against 12 MP photos
#               (--runs N start screens of each (5), --games N games of each (1),
#               --decodes N runs of bench_decode (4)); writes its section of results.md
# Not a test: nothing here passes or fails a build. Takes about three minutes.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
prefix=$build/wineprefix
"$root/scripts/deps.sh" test # the game's libraries, Xvfb, libXtst, mingw-w64, Wine, ImageMagick
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows --parallel "$(nproc)" --target hopswap bench_bare bench_decode \
    >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSWAP_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target bench_run >/dev/null
if [ ! -f "$prefix/.made" ]; then
    echo "run.sh: making the Wine prefix $prefix" >&2
    rm -rf "$prefix"
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i
    WINEPREFIX="$prefix" wineserver -w
    touch "$prefix/.made"
fi
case " $* " in *" --pictures "*) "$root/bench/photos.sh" "$root/assets" "$build/photos" ;; esac
exe=$root/build-windows/bench/windows
exec "$build/bench/bench_run" --wine "$prefix" --game "$root/build-windows/hopswap.exe" \
    --yardstick "$exe/bench_bare.exe" --decode "$exe/bench_decode.exe" --photos "$build/photos" \
    --assets "$root/assets" --out "$root/bench/windows/results.md" \
    --commit "$("$root/bench/commit.sh")" --command "bench/windows/run.sh${*:+ $*}" "$@"
