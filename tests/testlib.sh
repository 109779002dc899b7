# testlib.sh: what the shell tests share. Sourced, after setting `name`:
#   fail MSG / step MSG   say it, as "$name: ..."; fail also ends the test
#   tmp                   a scratch folder, removed at the end with the
#                         processes named by xvfb_pid and game_pid
#   startxvfb             a private X server on a free display; exports DISPLAY
#   startgame SECONDS DIR COMMAND...
#                         the game started in DIR (stdout and stderr to
#                         $tmp/stdout and $tmp/stderr); returns once its visible
#                         window "Hop Swap" is up, within SECONDS, in win
#   playcell2 SECONDS DIR COMMAND...
#                         startgame, then a press in cell 2: the game must print
#                         1101222 (the first move) within 30 s
#   waitexit WHAT         waits up to 30 s for the game to end after WHAT (a close
#                         request, Alt+F4); its exit status goes to status
#   endsclean WHAT        waitexit; then status 0, stdout exactly the one line
#                         1101222 and nothing on stderr
#   needs TOOL...         fails unless every TOOL is installed
#   windowsargs ARG...    the Windows tests' arguments, WINDOWS_BUILD_DIR WINEPREFIX:
#                         sets build (a configured windows preset tree), exports
#                         WINEPREFIX and WINEDEBUG=-all
#   hardened PROGRAM CC OBJECT...
#                         hardening-check on PROGRAM (its report shown): fails on
#                         any "no". Control-flow protection may be missing only
#                         where the C library's start files (CC's Scrt1.o, crti.o,
#                         crtn.o) lack the IBT and SHSTK marks, which the linker
#                         then drops from any program; every OBJECT (the
#                         program's own) must carry them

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

startgame() {
    local secs=$1 dir=$2
    shift 2
    (cd "$dir" && exec "$@") >"$tmp/stdout" 2>"$tmp/stderr" &
    game_pid=$!
    win=$(timeout "$secs" xdotool search --sync --onlyvisible --name '^Hop Swap$' | head -n1) || true
    [ -n "$win" ] || { cat "$tmp/stderr" >&2; fail "no visible window called 'Hop Swap' appeared (started in $dir)"; }
}

# Cell 2, where the first move starts, is at (195, 140) in the drawing area.
playcell2() {
    startgame "$@"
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
}

waitexit() {
    for _ in $(seq 300); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$game_pid" 2>/dev/null && fail "the game is still running 30 s after $1"
    status=0
    wait "$game_pid" || status=$?
    game_pid=""
}

endsclean() {
    waitexit "$1"
    [ "$status" -eq 0 ] || { cat "$tmp/stderr" >&2; fail "after $1 the game exited with status $status, expected 0"; }
    [ "$(cat "$tmp/stdout")" = 1101222 ] || fail "stdout was '$(cat "$tmp/stdout")', expected exactly 1101222"
    [ ! -s "$tmp/stderr" ] || { cat "$tmp/stderr" >&2; fail "the game complained on stderr (were its pictures found?)"; }
    step "the game closed with status 0"
}

needs() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
}

windowsargs() {
    [ $# -eq 2 ] || { echo "usage: $0 WINDOWS_BUILD_DIR WINEPREFIX" >&2; exit 2; }
    build=$(cd "$1" && pwd) || fail "no build folder $1"
    [ -f "$build/CPackConfig.cmake" ] || fail "$build/CPackConfig.cmake missing: cmake --preset windows first"
    WINEPREFIX=$(cd "$2" && pwd) || fail "no Wine prefix $2"
    export WINEPREFIX WINEDEBUG=-all
}

hardened() {
    local prog=$1 cc=$2 report line f unmarked=""
    shift 2
    report=$(hardening-check "$prog" 2>&1) || true
    sed 's/^/    /' <<<"$report"
    grep -q 'Stack protected' <<<"$report" || fail "hardening-check could not read $prog"
    while IFS= read -r line; do
        case $line in
        *": no"*) ;;
        *) continue ;;
        esac
        if [[ $line == " Control flow integrity: no"* ]]; then
            for f in Scrt1.o crti.o crtn.o; do
                f=$(realpath "$("$cc" -print-file-name="$f")")
                readelf -n "$f" | grep -q 'x86 feature: IBT, SHSTK' || unmarked="$unmarked $f"
            done
            if [ -n "$unmarked" ]; then
                [ $# -gt 0 ] || fail "no object files of $prog to check for control-flow protection"
                for f in "$@"; do
                    readelf -n "$f" | grep -q 'x86 feature: IBT, SHSTK' ||
                        fail "$f lacks the IBT and SHSTK marks: compiled without -fcf-protection"
                done
                step "control-flow protection: all $# objects of the program carry IBT and SHSTK; the C library's start files ($(echo $unmarked)) do not, so no program linked with them is marked"
                continue
            fi
        fi
        fail "$prog is not hardened:$line"
    done <<<"$report"
    step "$prog: hardened"
}
