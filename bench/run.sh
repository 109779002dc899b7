#!/bin/sh
# run.sh: builds Hop Swap and the benchmark programs (RelWithDebInfo, in build-bench/),
# runs the benchmark on a private Xvfb, prints the table and writes bench/results.md.
# Run by hand, from anywhere:  bench/run.sh [bench_run options]
#   --runs N    start-up pairs (20)                    --games N  winning games (10)
#   --idle S    seconds of idle CPU (5)                --moves N  moves under callgrind (100)
#   --warm N    warm-up starts of each (1)             --idles N  idle measures of each (1)
#   --pictures  the pictures benchmark instead: own pictures against 12 MP photos
#               (--runs N start screens of each (5), --games N games of each (1),
#               --decodes N runs of bench_decode (4)); writes its section of results.md
#   --a11y      the screen readers' benchmark instead: the game's start-up and memory
#               with the bridge off, with no session bus, with an accessibility bus and
#               nothing asked for, and with assistive technology asked for (--runs N
#               starts of each (20)); writes its section of results.md
# Not a test: nothing here passes or fails a build. Takes about a minute.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
if ! grep -Eq '^[[:space:]]*add_subdirectory\(bench' "$root/CMakeLists.txt"; then
    echo "run.sh: $root/CMakeLists.txt does not include bench/; it needs the line" >&2
    echo "    add_subdirectory(bench EXCLUDE_FROM_ALL)" >&2
    exit 1
fi
"$root/scripts/deps.sh" test # the game's libraries, Xvfb, libXtst, ImageMagick
if ! command -v valgrind >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends valgrind
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSWAP_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
    --target hopswap bench_baseline bench_move bench_decode bench_run >/dev/null
case " $* " in *" --pictures "*) "$root/bench/photos.sh" "$root/assets" "$build/photos" ;; esac
exec "$build/bench/bench_run" --game "$build/hopswap" --yardstick "$build/bench/bench_baseline" \
    --move "$build/bench/bench_move" --decode "$build/bench/bench_decode" \
    --photos "$build/photos" --assets "$root/assets" --out "$root/bench/results.md" \
    --commit "$("$root/bench/commit.sh")" --command "bench/run.sh${*:+ $*}" "$@"
