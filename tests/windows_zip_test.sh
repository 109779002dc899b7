#!/bin/bash
# windows_zip_test.sh WINDOWS_BUILD_DIR WINEPREFIX: packs the Windows build as its
# .zip (cpack -G ZIP), checks what the zip holds, that the program needs no DLL
# beside it and that it keeps its defences (windows_pe_test.py: ASLR, DEP,
# relocations, stack protector; the built program against the zipped one), then
# unpacks it and plays the unpacked game once under Wine in a
# private Xvfb, started in its own folder as Explorer starts it: presses cell 2,
# expects the trace "1101222" and no complaint on stderr, closes it with Alt+F4
# and expects exit status 0.
#
# Needs: cpack (cmake), x86_64-w64-mingw32-objdump and -strings (mingw-w64's
# binutils), wine, Xvfb, xdotool, python3-pefile.
set -euo pipefail

name=windows_zip_test
. "$(dirname "$0")/testlib.sh"

windowsargs "$@"
needs cpack x86_64-w64-mingw32-objdump x86_64-w64-mingw32-strings wine Xvfb xdotool


# ------------------------------------------------------------------ the .zip
step "packing the .zip with cpack in $tmp/cpack"
cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G ZIP failed"; }
zip=$(ls "$tmp"/cpack/hopswap-*-windows-x64.zip 2>/dev/null) || fail "no hopswap-*-windows-x64.zip"
step "packed $(basename "$zip")"
folder=$(basename "$zip" .zip)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
mapfile -t langs < <(grep -v '^#' "$source_dir/po/LINGUAS")
want=$( (printf '%s\n' LICENSE.txt README.txt czarny.jpg czer.jpg hopswap.exe ziel.jpg
    printf 'locale/%s/LC_MESSAGES/hopswap.mo\n' "${langs[@]}") | sort)
got=$(cmake -E tar tf "$zip" | sed "s|^$folder/||" | grep -v '^$' | grep -v '/$' | sort)
[ "$got" = "$want" ] || fail "the zip holds, in $folder/: $(echo $got); expected: $(echo $want)"
mkdir "$tmp/unzipped"
(cd "$tmp/unzipped" && cmake -E tar xf "$zip")
dir=$tmp/unzipped/$folder
exe=$dir/hopswap.exe

# Only DLLs that come with Windows: no C++ runtime, threads or stack protector library
# beside it. (advapi32: the stack protector's runtime seeds its canary with CryptGenRandom.)
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort)
step "imports: $(echo $dlls)"
for dll in $dlls; do
    case $dll in
    kernel32.dll | user32.dll | gdi32.dll | ole32.dll | msvcrt.dll | advapi32.dll) ;;
    *) fail "hopswap.exe needs $dll, which Windows does not bring" ;;
    esac
done
# Its version information and manifest.
# (grep reads all of strings' output: with -q it would stop at the first match,
# and strings, still writing, would end by SIGPIPE and fail the pipe.)
x86_64-w64-mingw32-strings -el "$exe" | grep -x "Hop Swap" >/dev/null || fail "no product name in the version information"
x86_64-w64-mingw32-strings "$exe" | grep "PerMonitorV2" >/dev/null || fail "no per-monitor DPI awareness in the manifest"
grep -q "program's own folder" "$dir/README.txt" || fail "README.txt does not say where the pictures are read from"
# ASLR, DEP, relocations and the stack protector, in the built program and the zipped one.
/usr/bin/python3 "$(dirname "$0")/windows_pe_test.py" "$build/hopswap.exe" "$exe" ||
    fail "the program lacks a defence (windows_pe_test.py)"

# ------------------------------------------------ played once, under Wine
startxvfb
step "starting the unzipped hopswap.exe in its folder under Wine, on $DISPLAY"
playcell2 60 "$dir" wine hopswap.exe
step "closing it with Alt+F4"
xdotool key alt+F4  # to the window under the pointer, where the press left it
endsclean "Alt+F4"

# Its texts in the user's language, from the catalogues beside it: Wine takes the
# user's languages from the locale, here a Polish one made for the test. In a copy
# of its folder without the empty cell's picture, it says so in Polish.
localedef -i pl_PL -f UTF-8 "$tmp/pl_PL.UTF-8" >/dev/null 2>&1 || fail "localedef cannot make pl_PL.UTF-8"
cp -r "$dir" "$tmp/nopicture"
rm "$tmp/nopicture/czarny.jpg"
step "starting it in Polish in a copy of its folder without czarny.jpg"
startgame 60 "$tmp/nopicture" env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=pl_PL.UTF-8 \
    LOCPATH="$tmp" wine hopswap.exe
for _ in $(seq 300); do
    [ -s "$tmp/stderr" ] && break
    sleep 0.1
done
# A press on the credit line (which plays nothing) gives it the keyboard, then Alt+F4.
xdotool mousemove --window "$win" 5 3 click 1 sleep 0.3 key alt+F4
waitexit "Alt+F4"
grep -q '^hopswap: nie można narysować czarny.jpg: ' "$tmp/stderr" ||
    { cat "$tmp/stderr" >&2; fail "in Polish, the missing picture was not said in Polish"; }
step "it said: $(head -n1 "$tmp/stderr")"
echo "windows_zip_test: PASS"
