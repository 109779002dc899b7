#!/bin/bash
# manpage_test.sh PAGE [ENGLISH]: the manual page hopswap(6) is clean for both
# formatters a Debian machine has (mandoc and groff, which man-db and lintian
# use), and has the sections a player looks for. With ENGLISH, PAGE is its
# translation (compressed or not): the same sections, items and commands.
#
# mandoc is asked for warnings and errors: its style notes include "referenced
# manual not found", which depends on what else this machine has installed.
# Needs: mandoc, groff (groff-base).
set -euo pipefail

fail() { echo "manpage_test: FAIL: $*" >&2; exit 1; }

[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: $0 PAGE [ENGLISH]" >&2; exit 2; }
page=$1
[ -f "$page" ] || fail "no manual page $page"
if [ $# -eq 2 ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    zcat -f "$page" >"$scratch/hopswap.6"
    page=$scratch/hopswap.6
    english=$2
fi
for tool in mandoc groff; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint: $out"
[ -z "$out" ] || fail "mandoc -T lint: $out"
out=$(groff -ww -z -man -K utf8 -T utf8 "$page" 2>&1) || fail "groff -ww -z: $out"
[ -z "$out" ] || fail "groff -ww -z: $out"
echo "manpage_test: mandoc -T lint -W warning and groff -ww -z find nothing"

grep -qx '\.TH HOPSWAP 6 .*' "$page" || fail "the page is not hopswap(6)"
if [ -n "${english:-}" ]; then
    for macro in SH SS TP EX; do
        [ "$(grep -c "^\.$macro" "$page")" = "$(grep -c "^\.$macro" "$english")" ] ||
            fail "the translation has not as many .$macro as the English page"
    done
    text=$(mandoc -T utf8 "$page" | sed 's/.\x08//g')
    for words in 'DISPLAY' 'GDK_SCALE' 'LANGUAGE' 'ziel.jpg' 'czer.jpg' 'czarny.jpg' \
        'YOU WIN!!!' 'cd /usr/share/games/hopswap && /usr/games/hopswap'; do
        grep -qF -- "$words" <<<"$text" || fail "the translation does not say '$words'"
    done
    echo "manpage_test: PASS"
    exit 0
fi
for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES '"EXIT STATUS"' EXAMPLES '"SEE ALSO"'; do
    grep -qx "\.SH $section" "$page" || fail "no section $section"
done
text=$(mandoc -T ascii "$page" | sed 's/.\x08//g')  # without overstriking
for words in 'keyboard' 'DISPLAY' 'GDK_SCALE' 'ziel.jpg' 'czer.jpg' 'czarny.jpg' \
    '/usr/share/games/hopswap' 'cd /usr/share/games/hopswap && /usr/games/hopswap'; do
    grep -qF -- "$words" <<<"$text" || fail "the page does not say '$words'"
done
echo "manpage_test: PASS"
