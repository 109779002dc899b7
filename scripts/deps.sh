#!/bin/sh
# deps.sh: installs, with apt, whatever Debian packages Hop Swap needs and this machine lacks.
# Usage: scripts/deps.sh play|web|test
#   play  the desktop game;  web  the web page (Emscripten) and a static server to play it;
#   test  everything the tests of both need (the web ones: headless Chromium and its driver,
#         and Node with npm for axe-core and Lighthouse, which test.sh installs with npm ci)
set -e
game="g++ make cmake pkg-config libsdl2-dev libjpeg-dev libpng-dev libx11-dev"
tests="googletest libgtest-dev libxtst-dev xvfb xauth xdotool dpkg-dev file desktop-file-utils appstream"
# Reference decoders for the picture tests; lintian and the manual page checkers for the package.
tests="$tests imagemagick python3-pil lintian mandoc groff-base"
# stb_image, the BMP decoder of the tests' headless back end.
tests="$tests libstb-dev"
# The picture readers' fuzz targets: clang and its libFuzzer and sanitizer runtimes.
tests="$tests clang-14 libclang-rt-14-dev"
# The Windows build, cross-compiled, and Wine to play its end-to-end cases.
tests="$tests g++-mingw-w64-x86-64-posix wine wine64"
# The browser build, and the browser that plays it in the tests.
# (librsvg2-bin renders the installed page's icons from the desktop icon.)
web="make cmake emscripten python3 librsvg2-bin"
webtests="chromium chromium-driver python3-selenium python3-pil"
# Node and npm, unless the machine has them already (from Debian or not).
command -v npm >/dev/null 2>&1 || webtests="$webtests nodejs npm"
case "$1" in
play) want="$game" ;;
web) want="$web" ;;
test) want="$game $tests $web $webtests" ;;
*) echo "usage: $0 play|web|test" >&2; exit 2 ;;
esac
missing=""
for p in $want; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
