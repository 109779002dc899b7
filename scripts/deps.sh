#!/bin/sh
# deps.sh: installs, with apt, whatever Debian packages Hop Swap needs and this machine lacks.
# Usage: scripts/deps.sh play|web|release|test
#   play  the desktop game;  web  the web page (Emscripten) and a static server to play it;
#   release  what scripts/release.sh needs to build every artifact;
#   test  everything the tests of both need (the web ones: three browsers and their drivers,
#         and Node with npm for puppeteer-core, axe-core and Lighthouse, which test.sh
#         installs with npm ci)
set -e
game="g++ make cmake pkg-config libsdl2-dev libjpeg-dev libpng-dev libx11-dev"
# Screen readers: ATK and its bridge to AT-SPI2.
game="$game libatk1.0-dev libatk-bridge2.0-dev libdbus-1-dev"
# The game's texts in other languages: gettext's tools make the catalogues, po4a
# translates the manual page.
game="$game gettext po4a"
tests="googletest libgtest-dev libxtst-dev xvfb xauth xdotool dpkg-dev file desktop-file-utils appstream"
# Reference decoders for the picture tests; lintian and the manual page checkers for the package.
tests="$tests imagemagick python3-pil lintian mandoc groff-base"
# The picture readers' fuzz targets: clang and its libFuzzer and sanitizer runtimes.
tests="$tests clang-14 libclang-rt-14-dev"
# The desktop game read by screen readers: pyatspi and Orca on a private
# session bus (dbus-run-session), the accessibility bus and its registry.
tests="$tests python3-pyatspi orca at-spi2-core dbus"
# The game in another language: the tests make its locale (localedef, with the
# locales' sources from the package locales).
tests="$tests locales"
# The code's one style: clang-format (C++) and black (Python); prettier (the
# tests' JavaScript) comes from npm with the page's test tools.
tests="$tests clang-format black"
# The Windows build, cross-compiled (nasm for libjpeg-turbo's SIMD), and Wine
# to play its end-to-end cases.
tests="$tests g++-mingw-w64-x86-64-posix nasm wine wine64"
# The programs' defences: hardening-check (devscripts) for the Linux one, python3-pefile
# reads the Windows one's PE header; wixl makes the Windows installer (MSI), whose
# package code libmsi (gir1.2-libmsi-1.0, through python3-gi) then writes.
tests="$tests devscripts python3-pefile wixl gir1.2-libmsi-1.0 python3-gi"
# The browser build, and the browser that plays it in the tests.
# (librsvg2-bin renders the installed page's icons from the desktop icon;
# dpkg-dev unpacks Debian's sources of the picture libraries, scripts/decoders.sh;
# gettext makes the catalogues the page's program holds.)
web="make cmake emscripten python3 librsvg2-bin dpkg-dev gettext"
# Three engines: Chromium, Firefox ESR, and WebKitGTK's MiniBrowser (libwebkit2gtk-4.1-0)
# through its WebDriver, in an Xvfb.
webtests="chromium chromium-driver firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 xvfb"
webtests="$webtests python3-selenium python3-pil"
# Node and npm, unless the machine has them already (from Debian or not).
command -v npm >/dev/null 2>&1 || webtests="$webtests nodejs npm"
# A release: the .deb (dpkg-dev, file), the Windows zip and installer, the page.
release="git dpkg-dev file g++-mingw-w64-x86-64-posix nasm wixl gir1.2-libmsi-1.0 python3-gi"
case "$1" in
play) want="$game" ;;
web) want="$web" ;;
release) want="$game $release $web" ;;
test) want="$game $tests $release $web $webtests" ;;
*) echo "usage: $0 play|web|release|test" >&2; exit 2 ;;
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
