#!/bin/sh
# play.sh: installs what is missing, builds Hop Swap and starts it.
# Standard output carries only the game's own lines; installing and building talk on stderr.
#   ./play.sh         the desktop game, in a window
#   ./play.sh --web   the web page, served on 127.0.0.1 (a free port); prints its URL
set -e
cd "$(dirname "$0")"
if [ "$1" = "--web" ]; then
    scripts/deps.sh web >&2
    cmake --preset web -DHOPSWAP_TESTS=OFF >/dev/null
    cmake --build --preset web --parallel "$(nproc)" >&2
    # A plain static server for the built page; it says where it listens.
    exec /usr/bin/python3 -u - build-web/web <<'PY'
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as s:
    print("Hop Swap is served at http://127.0.0.1:%d/ (Ctrl+C stops it)" % s.server_address[1])
    try:
        s.serve_forever()
    except KeyboardInterrupt:
        pass
PY
fi
scripts/deps.sh play >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPSWAP_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target hopswap >&2
cd assets
exec ../build/hopswap
