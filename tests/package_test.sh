#!/bin/bash
# package_test.sh BUILD_DIR: builds Hop Swap's .deb from a configured and built tree,
# has lintian check it (no error, no warning), unpacks it into a throwaway root
# (this machine's own install is left alone), checks what it installs, checks with
# hardening-check that the built and the packaged program have every defence of
# cmake/hardening.cmake (and lintian no hardening tag), validates the launcher and
# the AppStream metainfo, then starts the installed game the way its
# launcher does, under a private Xvfb: presses cell 2, expects the trace "1101222",
# closes the window as a window manager would (WM_DELETE_WINDOW) and expects exit
# status 0. Last, installs the build with `cmake --install` under an unusual prefix
# and checks the layout and the launcher there.
#
# Needs: cpack and cmake, dpkg-deb, dpkg-shlibdeps and dpkg-parsechangelog (dpkg-dev),
# lintian, desktop-file-validate (desktop-file-utils), appstreamcli (appstream),
# Xvfb (xvfb), xdotool, a C compiler and the X11 headers (libx11-dev) for the small
# close-request helper, hardening-check (devscripts) and readelf (binutils).
set -euo pipefail

name=package_test
. "$(dirname "$0")/testlib.sh"

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd) || fail "no build folder $1"
[ -f "$build/CPackConfig.cmake" ] || fail "$build/CPackConfig.cmake missing: configure the project first"
needs cpack cmake dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian desktop-file-validate \
    appstreamcli Xvfb xdotool hardening-check readelf

app_id=io.github.hopswap.HopSwap
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
[ -d "$source_dir" ] || fail "cannot tell the source folder from $build/CMakeCache.txt"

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
# The package's version is the changelog's newest entry, Debian revision included.
version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Version)
[ "$version" = "$changelog_version" ] ||
    fail "the package's version is $version, the changelog's newest entry is $changelog_version"
[ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the package names a homepage"
depends=$(dpkg-deb -f "$deb" Depends)
step "Depends: $depends"
for lib in libsdl2-2.0-0 libjpeg libpng16-16 libx11-6 libc6; do
    grep -Eq "(^|, )$lib" <<<"$depends" || fail "Depends does not name $lib"
done

# ------------------------------------------------------------------- lintian
# Debian 12's lintian, as a new user of the .deb would run it; info tags are shown,
# but only errors and warnings fail. (With --show-overrides, lintian 2.116 would fail
# on the tags the package overrides too: packaging/lintian-overrides lists them.)
step "lintian --fail-on error,warning --display-info $(basename "$deb")"
lintian_status=0
lintian --fail-on error,warning --display-info "$deb" >"$tmp/lintian.log" 2>&1 || lintian_status=$?
sed 's/^/    /' "$tmp/lintian.log"
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings (status $lintian_status)"
step "lintian: no error, no warning"

# ------------------------------------------------- installed into a fake root
root=$tmp/root
dpkg -x "$deb" "$root"
expected=(
    usr/games/hopswap
    usr/share/games/hopswap/ziel.jpg
    usr/share/games/hopswap/czer.jpg
    usr/share/games/hopswap/czarny.jpg
    "usr/share/applications/$app_id.desktop"
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    "usr/share/icons/hicolor/48x48/apps/$app_id.png"
    "usr/share/metainfo/$app_id.metainfo.xml"
    usr/share/man/man6/hopswap.6.gz
    usr/share/doc/hopswap/copyright
    usr/share/doc/hopswap/changelog.Debian.gz
    usr/share/lintian/overrides/hopswap
)
# And in each language the build makes: the game's texts and the manual page.
mapfile -t langs < <(grep -v '^#' "$source_dir/po/LINGUAS")
for lang in "${langs[@]}"; do
    expected+=("usr/share/locale/$lang/LC_MESSAGES/hopswap.mo" "usr/share/man/$lang/man6/hopswap.6.gz")
done
for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
[ -x "$root/usr/games/hopswap" ] || fail "/usr/games/hopswap is not executable"
allowed=$(printf '%s\n' "${expected[@]}")
unexpected=$(find "$root" -type f -printf '%P\n' | grep -vxF "$allowed" || true)
[ -z "$unexpected" ] || fail "the package has files nobody asked for: $unexpected"
# The installed manual page and changelog are the project's own, compressed.
cmp -s <(gzip -dc "$root/usr/share/man/man6/hopswap.6.gz") "$source_dir/docs/hopswap.6" ||
    fail "/usr/share/man/man6/hopswap.6.gz is not docs/hopswap.6"
cmp -s <(gzip -dc "$root/usr/share/doc/hopswap/changelog.Debian.gz") "$source_dir/packaging/changelog" ||
    fail "changelog.Debian.gz is not packaging/changelog"
step "the package has the game, its images, launcher, icons, metainfo, manual page and changelog, and the texts of ${#langs[@]} languages"

# ------------------------------------------------------------------ hardening
# The defences cmake/hardening.cmake adds, in the built program and in the packaged
# (stripped) one, as hardening-check and lintian see them. The sanitizer builds keep
# their own flags, without these.
if [ "$(sed -n 's/^HOPSWAP_HARDENING:BOOL=//p' "$build/CMakeCache.txt")" = ON ]; then
    cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    mapfile -t objects < <(find "$build/CMakeFiles/hopswap.dir" "$build/CMakeFiles/gfx.dir" \
        "$build/CMakeFiles/board.dir" -name '*.o')
    step "hardening-check $build/hopswap (the build)"
    hardened "$build/hopswap" "${cxx:-c++}" "${objects[@]}"
    step "hardening-check /usr/games/hopswap (the package)"
    hardened "$root/usr/games/hopswap" "${cxx:-c++}" "${objects[@]}"
    ! grep -E '^.: hopswap: hardening-' "$tmp/lintian.log" || fail "lintian names hardening tags"
    step "lintian: no hardening tag"
else
    step "a build without HOPSWAP_HARDENING (a sanitizer's): its defences are not checked"
fi

# ------------------------------------------------------ launcher and metainfo
desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec)" = /usr/games/hopswap ] || fail "Exec= is '$(key Exec)', expected '/usr/games/hopswap'"
[ "$(key Path)" = /usr/share/games/hopswap ] ||
    fail "Path= is '$(key Path)', expected '/usr/share/games/hopswap'"
[ "$(key Icon)" = "$app_id" ] || fail "Icon= is '$(key Icon)', expected '$app_id'"
[ "$(key Terminal)" = false ] || fail "Terminal= is not false"
[ "$(key Categories)" = "Game;LogicGame;" ] || fail "Categories= is '$(key Categories)'"
for lang in "${langs[@]}"; do
    for k in GenericName Comment Keywords; do
        [ -n "$(key "$k\[$lang\]")" ] || fail "the desktop entry has no $k[$lang]"
    done
done
[ -z "$(key 'Name\[[^]]*\]')" ] || fail "the desktop entry translates the game's name"
step "desktop-file-validate: $app_id.desktop is valid, in ${langs[*]} too"

# Checks the metainfo, and that its launchable names the installed desktop file.
appstreamcli validate-tree --no-net --strict "$root" >"$tmp/appstream.log" 2>&1 ||
    { cat "$tmp/appstream.log" >&2; fail "appstreamcli validate-tree rejects the metainfo"; }
# No address that does not exist: the project has no public home yet.
! grep -Eq '<url|<screenshot' "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo names a URL or a screenshot"
grep -q 'keyboard' "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo does not say the game can be played from the keyboard"
for lang in "${langs[@]}"; do
    [ "$(grep -c "xml:lang=\"$lang\"" "$root/usr/share/metainfo/$app_id.metainfo.xml")" -ge 5 ] ||
        fail "the metainfo lacks its summary and description in $lang"
done
step "appstreamcli validate-tree: the metainfo is valid, in ${langs[*]} too"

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
startxvfb
step "Xvfb on $DISPLAY"

exec_cmd=$(key Exec)
workdir=$root$(key Path)
bin=$root$exec_cmd
[ -d "$workdir" ] || fail "Path= folder $workdir is not in the package"
[ -x "$bin" ] || fail "Exec= program $bin is not in the package"
step "starting $exec_cmd in $(key Path) (inside the throwaway root)"
playcell2 30 "$workdir" "$bin"
step "asking the window to close (WM_DELETE_WINDOW)"
"$tmp/closewindow" "$win"
# The game goes on without its images, only saying so: a wrong Path= shows on stderr.
endsclean "the close request"

# Started away from its pictures (from a terminal in the home folder, say), the
# game names the folder it looked in and where its installed pictures are.
away=$tmp/home
mkdir -p "$away"
# runaway COMMAND...: the game started in $away, closed once it has told its
# four lines on stderr (or after 30 s).
runaway() {
    startgame 30 "$away" "$@"
    for _ in $(seq 300); do
        [ "$(wc -l <"$tmp/stderr")" -ge 4 ] && break
        sleep 0.1
    done
    "$tmp/closewindow" "$win"
    waitexit "the close request"
}
runaway "$bin"
[ "$status" -eq 0 ] || fail "started away from the pictures, the game exited with status $status"
[ ! -s "$tmp/stdout" ] || fail "started away from the pictures, the game printed '$(cat "$tmp/stdout")'"
pictures=$(cd "$workdir" && pwd -P)
want="hopswap: looked for the pictures in $(cd "$away" && pwd -P) (the working folder); its own are in $pictures: cd $pictures && $bin"
grep -qxF "$want" "$tmp/stderr" ||
    { cat "$tmp/stderr" >&2; fail "stderr lacks the line: $want"; }
[ "$(wc -l <"$tmp/stderr")" -eq 4 ] ||
    { cat "$tmp/stderr" >&2; fail "expected 4 stderr lines: one per picture and where to find them"; }
step "started away from the pictures, it says where they are: $want"

# The same in Polish: the installed game finds its installed catalogue.
localedef -i pl_PL -f UTF-8 "$tmp/pl_PL.UTF-8" >/dev/null 2>&1 || fail "localedef cannot make pl_PL.UTF-8"
runaway env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=pl_PL.UTF-8 LOCPATH="$tmp" "$bin"
want="hopswap: szukano obrazków w $(cd "$away" && pwd -P) (folderze roboczym); obrazki gry są w $pictures: cd $pictures && $bin"
grep -qxF "$want" "$tmp/stderr" ||
    { cat "$tmp/stderr" >&2; fail "stderr lacks the line: $want"; }
step "under LANG=pl_PL.UTF-8 it says so in Polish, from /usr/share/locale"

# --------------------------------------- cmake --install with any other prefix
# A prefix with a space and a dollar sign: the launcher must quote its Exec=.
prefix="$tmp/any prefix/\$games"
step "cmake --install under '$prefix'"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; fail "cmake --install --prefix failed"; }
for f in games/hopswap share/games/hopswap/ziel.jpg share/games/hopswap/czer.jpg \
    share/games/hopswap/czarny.jpg share/man/man6/hopswap.6.gz share/doc/hopswap/copyright \
    "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"; do
    [ -f "$prefix/$f" ] || fail "cmake --install did not install $f"
done
for f in share/doc/hopswap/changelog.Debian.gz share/lintian/overrides/hopswap; do
    [ ! -e "$prefix/$f" ] || fail "cmake --install installed $f, which belongs to the .deb alone"
done
desktop=$prefix/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the installed $app_id.desktop"
# Exec= quotes the path and escapes $ (once for Exec=, once more for the string).
want_exec="\"$prefix/games/hopswap\""
want_exec=${want_exec//\$/\\\\\$}
[ "$(key Exec)" = "$want_exec" ] || fail "Exec= is '$(key Exec)', expected '$want_exec'"
[ "$(key Path)" = "$prefix/share/games/hopswap" ] ||
    fail "Path= is '$(key Path)', expected '$prefix/share/games/hopswap'"
# What the program is told about where its pictures are, seen from its own folder.
from_program=$(sed -n 's/^HOPSWAP_IMAGES_FROM_PROGRAM:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$from_program" ] || fail "HOPSWAP_IMAGES_FROM_PROGRAM is not in $build/CMakeCache.txt"
[ -f "$prefix/games/$from_program/ziel.jpg" ] ||
    fail "the pictures are not in games/$from_program, where the program looks for them"
step "installed under the prefix: games/hopswap, pictures in games/$from_program, launcher valid"

echo "package_test: PASS"
