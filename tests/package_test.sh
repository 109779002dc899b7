#!/bin/bash
# package_test.sh BUILD_DIR: builds Hop Swap's .deb from a configured and built tree,
# unpacks it into a throwaway root (this machine's own install is left alone),
# checks what it installs, validates the launcher and the AppStream metainfo,
# then starts the installed game the way its launcher does, under a private Xvfb:
# presses cell 2, expects the trace "1101222", closes the window as a window
# manager would (WM_DELETE_WINDOW) and expects exit status 0.
#
# Needs: cpack (cmake), dpkg-deb, dpkg-shlibdeps (dpkg-dev), desktop-file-validate
# (desktop-file-utils), appstreamcli (appstream), Xvfb (xvfb), xdotool, a C compiler
# and the X11 headers (libx11-dev) for the small close-request helper.
set -euo pipefail

fail() { echo "package_test: FAIL: $*" >&2; exit 1; }
step() { echo "package_test: $*"; }

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd) || fail "no build folder $1"
[ -f "$build/CPackConfig.cmake" ] || fail "$build/CPackConfig.cmake missing: configure the project first"
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli Xvfb xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

app_id=io.github.hopswap.HopSwap
tmp=$(mktemp -d "${TMPDIR:-/tmp}/hopswap-package.XXXXXX")
xvfb_pid=""
game_pid=""
cleanup() {
    if [ -n "$game_pid" ]; then kill "$game_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# ------------------------------------------------------------------ the .deb
step "building the .deb with cpack in $tmp/cpack"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$tmp"/cpack/hopswap_*.deb)
# One file, not the unmatched pattern itself.
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one hopswap_*.deb, found: ${debs[*]}"
deb=${debs[0]}
step "built $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = hopswap ] || fail "package name is not hopswap"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section is not games"
depends=$(dpkg-deb -f "$deb" Depends)
step "Depends: $depends"
for lib in libsdl2-2.0-0 libjpeg libpng16-16 libx11-6 libc6; do
    grep -Eq "(^|, )$lib" <<<"$depends" || fail "Depends does not name $lib"
done

# ------------------------------------------------- installed into a fake root
root=$tmp/root
dpkg -x "$deb" "$root"
expected=(
    usr/bin/hopswap
    usr/share/hopswap/ziel.jpg
    usr/share/hopswap/czer.jpg
    usr/share/hopswap/czarny.jpg
    "usr/share/applications/$app_id.desktop"
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    "usr/share/icons/hicolor/48x48/apps/$app_id.png"
    "usr/share/metainfo/$app_id.metainfo.xml"
)
for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
[ -x "$root/usr/bin/hopswap" ] || fail "/usr/bin/hopswap is not executable"
allowed=$(printf '%s\n' "${expected[@]}" usr/share/doc/hopswap/copyright)
unexpected=$(find "$root" -type f -printf '%P\n' | grep -vxF "$allowed" || true)
[ -z "$unexpected" ] || fail "the package has files nobody asked for: $unexpected"
step "the package has the game, its images, launcher, icons and metainfo"

# ------------------------------------------------------ launcher and metainfo
desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec)" = hopswap ] || fail "Exec= is '$(key Exec)', expected 'hopswap'"
[ "$(key Path)" = /usr/share/hopswap ] || fail "Path= is '$(key Path)', expected '/usr/share/hopswap'"
[ "$(key Icon)" = "$app_id" ] || fail "Icon= is '$(key Icon)', expected '$app_id'"
[ "$(key Terminal)" = false ] || fail "Terminal= is not false"
[ "$(key Categories)" = "Game;LogicGame;" ] || fail "Categories= is '$(key Categories)'"
step "desktop-file-validate: $app_id.desktop is valid"

# Checks the metainfo, and that its launchable names the installed desktop file.
appstreamcli validate-tree --no-net --strict "$root" >"$tmp/appstream.log" 2>&1 ||
    { cat "$tmp/appstream.log" >&2; fail "appstreamcli validate-tree rejects the metainfo"; }
step "appstreamcli validate-tree: the metainfo is valid"

# -------------------------------------- the game, started as its launcher does
cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cc=${cc:-cc}
# Asks a window to close: WM_PROTOCOLS/WM_DELETE_WINDOW, as a window manager sends it.
"$cc" -x c -o "$tmp/closewindow" - -lX11 <<'EOF' || fail "cannot build the close-request helper (needs libx11-dev)"
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv)
{
    Display *d = XOpenDisplay(NULL);
    if (argc != 2 || !d) { fprintf(stderr, "usage: closewindow WINDOW (with DISPLAY set)\n"); return 2; }
    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window)strtoul(argv[1], NULL, 0);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
EOF

# A private X server on a free display number, which it writes to fd 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do
    [ -s "$tmp/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
done
[ -s "$tmp/display" ] || fail "Xvfb did not report its display"
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY
step "Xvfb on $DISPLAY"

exec_cmd=$(key Exec)
workdir=$root$(key Path)
bin=$root/usr/bin/$exec_cmd
[ -d "$workdir" ] || fail "Path= folder $workdir is not in the package"
[ -x "$bin" ] || fail "Exec= program $bin is not in the package"
step "starting $exec_cmd in $(key Path) (inside the throwaway root)"
(cd "$workdir" && exec "$bin") >"$tmp/stdout" 2>"$tmp/stderr" &
game_pid=$!

win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Hop Swap$' | head -n1) ||
    { cat "$tmp/stderr" >&2; fail "no visible window called 'Hop Swap' appeared"; }
[ -n "$win" ] || fail "no visible window called 'Hop Swap' appeared"
step "window $win is up; pressing cell 2"
xdotool mousemove --window "$win" 195 140 click 1

for _ in $(seq 300); do
    grep -qx 1101222 "$tmp/stdout" && break
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
done
grep -qx 1101222 "$tmp/stdout" ||
    { cat "$tmp/stderr" >&2; fail "the game did not print 1101222 after cell 2 (stdout: '$(cat "$tmp/stdout")')"; }
step "the game printed 1101222"

step "asking the window to close (WM_DELETE_WINDOW)"
"$tmp/closewindow" "$win"
for _ in $(seq 300); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$game_pid" 2>/dev/null && fail "the game is still running after the close request"
status=0
wait "$game_pid" || status=$?
game_pid=""
[ "$status" -eq 0 ] || { cat "$tmp/stderr" >&2; fail "the game exited with status $status, expected 0"; }
[ "$(cat "$tmp/stdout")" = 1101222 ] || fail "stdout was '$(cat "$tmp/stdout")', expected exactly 1101222"
# The game goes on without its images, only saying so: a wrong Path= shows here.
[ ! -s "$tmp/stderr" ] || { cat "$tmp/stderr" >&2; fail "the game complained on stderr (images not in Path=?)"; }
step "the game closed with status 0"

echo "package_test: PASS"
