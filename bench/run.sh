#!/bin/sh
# run.sh: builds Hop Swap and the benchmark programs (RelWithDebInfo, in build-bench/),
# runs the benchmark on a private Xvfb, prints the table and writes bench/results.md.
# Run by hand, from anywhere:  bench/run.sh [bench_run options]
#   --runs N    start-up runs of each program (20)    --games N  winning games (10)
#   --idle S    seconds of idle CPU (5)                --moves N  moves under callgrind (100)
# Not a test: nothing here passes or fails a build. Takes about a minute.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
if ! grep -Eq '^[[:space:]]*add_subdirectory\(bench' "$root/CMakeLists.txt"; then
    echo "run.sh: $root/CMakeLists.txt does not include bench/; it needs the line" >&2
    echo "    add_subdirectory(bench EXCLUDE_FROM_ALL)" >&2
    exit 1
fi
"$root/scripts/deps.sh" test # the game's libraries, Xvfb and libXtst
if ! command -v valgrind >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends valgrind
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSWAP_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
    --target hopswap bench_baseline bench_move bench_run >/dev/null
exec "$build/bench/bench_run" --game "$build/hopswap" --baseline "$build/bench/bench_baseline" \
    --move "$build/bench/bench_move" --assets "$root/assets" --out "$root/bench/results.md" \
    --command "bench/run.sh${*:+ $*}" "$@"
