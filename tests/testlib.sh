# testlib.sh: what the shell tests share. Sourced, after setting `name`:
#   fail MSG / step MSG   say it, as "$name: ..."; fail also ends the test
#   tmp                   a scratch folder, removed at the end with the
#                         processes named by xvfb_pid and game_pid
#   startxvfb             a private X server on a free display; exports DISPLAY

fail() { echo "$name: FAIL: $*" >&2; exit 1; }
step() { echo "$name: $*"; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/hopswap-$name.XXXXXX")
xvfb_pid=""
game_pid=""
cleanup() {
    if [ -n "$game_pid" ]; then kill "$game_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# The server writes its display number to fd 3 once it accepts connections.
startxvfb() {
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
}
