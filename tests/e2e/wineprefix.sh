#!/bin/sh
# wineprefix.sh: the Wine prefixes the Windows build's end-to-end tests run in.
#   wineprefix.sh start DIR   makes DIR when it is missing (or was left half made),
#                             and beside it DIR-192dpi, the same at 192 dpi, and
#                             DIR-nodisplay for the game started without a display;
#                             then starts DIR's wineserver for the whole test run,
#                             so that each game does not wait for Wine's services
#   wineprefix.sh stop DIR    stops the prefixes' wineservers
# A prefix is made once and then kept in the build tree; delete it to make it anew.
# (A program started without a display makes its prefix's desktop one without a
# display, for every program after it while the wineserver runs: hence a prefix
# of its own for that case.)
set -e
export WINEDEBUG=-all
# No dialogs offering to install Wine's .NET and HTML engines: the game needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
dir=$2
variants="192dpi nodisplay"

# variant NAME: DIR-NAME, the same files as DIR (hard links cost no space), but
# registries of its own, and no copy of DIR's server session name.
variant() {
    v=$dir-$1
    [ -f "$v/.made" ] && return 0
    rm -rf "$v"
    cp -al "$dir" "$v"
    rm -f "$v/.made" "$v/wineserver"
    for f in system.reg user.reg userdef.reg; do
        cp --remove-destination "$dir/$f" "$v/$f"
    done
    case $1 in
    192dpi)
        WINEPREFIX=$v wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null
        WINEPREFIX=$v wineserver -w
        ;;
    esac
    touch "$v/.made"
}

# Stops the wineservers of DIR and its variants, and whatever runs in them.
stopall() {
    WINEPREFIX=$dir wineserver -k 2>/dev/null || true
    for v in $variants; do
        WINEPREFIX=$dir-$v wineserver -k 2>/dev/null || true
    done
}

case "$1" in
start)
    # A wineserver left by an interrupted run would hold the old prefix.
    stopall
    if [ ! -f "$dir/.made" ]; then
        for v in $variants; do rm -rf "$dir-$v"; done
        rm -rf "$dir"
        echo "making the Wine prefix $dir"
        WINEPREFIX=$dir wineboot -i
        WINEPREFIX=$dir wineserver -w
        touch "$dir/.made"
    fi
    for v in $variants; do variant "$v"; done
    # Kept two minutes past its last program: an interrupted run leaves nothing
    # for long. Its own streams elsewhere: a server holding this script's would
    # keep the test running until it ends.
    WINEPREFIX=$dir wineserver -p120 </dev/null >/dev/null 2>&1
    ;;
stop)
    stopall
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
