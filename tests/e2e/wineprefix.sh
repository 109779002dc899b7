#!/bin/sh
# wineprefix.sh: the Wine prefixes the Windows build's end-to-end tests run in.
#   wineprefix.sh start DIR   makes DIR when it is missing (or was left half made),
#                             and DIR-192dpi beside it, the same at 192 dpi; then
#                             starts DIR's wineserver for the whole test run, so
#                             that each game does not wait for Wine's services
#   wineprefix.sh stop DIR    stops both prefixes' wineservers
# A prefix is made once and then kept in the build tree; delete it to make it anew.
set -e
export WINEDEBUG=-all
# No dialogs offering to install Wine's .NET and HTML engines: the game needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
dir=$2
hi=$dir-192dpi
case "$1" in
start)
    # A wineserver left by an interrupted run would hold the old prefix.
    WINEPREFIX=$dir wineserver -k 2>/dev/null || true
    WINEPREFIX=$hi wineserver -k 2>/dev/null || true
    if [ ! -f "$dir/.made" ]; then
        rm -rf "$dir" "$hi"
        echo "making the Wine prefix $dir"
        WINEPREFIX=$dir wineboot -i
        WINEPREFIX=$dir wineserver -w
        touch "$dir/.made"
    fi
    if [ ! -f "$hi/.made" ]; then
        rm -rf "$hi"
        # The same files (hard links cost no space), but registries of its own,
        # and no copy of the first one's server session name.
        cp -al "$dir" "$hi"
        rm -f "$hi/.made" "$hi/wineserver"
        for f in system.reg user.reg userdef.reg; do
            cp --remove-destination "$dir/$f" "$hi/$f"
        done
        WINEPREFIX=$hi wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null
        WINEPREFIX=$hi wineserver -w
        touch "$hi/.made"
    fi
    # Kept two minutes past its last program: an interrupted run leaves nothing
    # for long. Its own streams elsewhere: a server holding this script's would
    # keep the test running until it ends.
    WINEPREFIX=$dir wineserver -p120 </dev/null >/dev/null 2>&1
    ;;
stop)
    WINEPREFIX=$dir wineserver -k 2>/dev/null || true
    WINEPREFIX=$hi wineserver -k 2>/dev/null || true
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
