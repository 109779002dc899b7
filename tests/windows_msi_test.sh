#!/bin/bash
# windows_msi_test.sh WINDOWS_BUILD_DIR WINEPREFIX: Hop Swap's Windows installer under Wine,
# as a player meets it. Makes the MSI of the Windows build (packaging/windows/msi.cmake,
# what `--target msi` runs) and, from the zip's files plus one file more, an MSI of an
# older version. Installs the older one (msiexec /i ... /qn), then the new one over it:
# the upgrade must leave only the new version, its files byte for byte the zip's, the
# older one's extra file gone; the older one, installed again, must be refused. Checks
# the installed programs' entry (name, version, publisher, icon) and the Start menu
# shortcut; starts the game the way the shortcut does (its target, in its working
# folder) in a private Xvfb, presses cell 2, expects the trace "1101222" and nothing on
# stderr (its pictures found), closes it with Alt+F4. Last, uninstalls it (msiexec /x
# ... /qn): every file and registry entry it made must be gone, the prefix's C: drive
# as it was before.
#
# Needs: cmake and cpack, wixl, python3 with libmsi's bindings (gir1.2-libmsi-1.0),
# dpkg-parsechangelog (dpkg-dev), wine, Xvfb, xdotool.
set -euo pipefail

name=windows_msi_test
. "$(dirname "$0")/testlib.sh"

windowsargs "$@"
# No menu entries written into this machine's home by Wine's menu builder.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
needs cmake cpack wixl dpkg-parsechangelog wine Xvfb xdotool
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
[ -d "$source_dir" ] || fail "cannot tell the source folder from $build/CMakeCache.txt"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
msi_script=$source_dir/packaging/windows/msi.cmake
installdir=$WINEPREFIX/drive_c/Program\ Files/Hop\ Swap
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# msiprop MSI PROPERTY: a property of an MSI's Property table.
msiprop() {
    /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys, gi
gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi
db = Libmsi.Database.new(sys.argv[1], Libmsi.DbFlags.READONLY, None)
q = Libmsi.Query.new(db, "SELECT `Value` FROM `Property` WHERE `Property` = '%s'" % sys.argv[2])
q.execute(None)
print(q.fetch().get_string(1))
EOF
}
# squished GUID: a product or upgrade code as Windows Installer writes it in the registry.
squished() {
    local g=${1//[\{\}-]/} out="" i
    out=$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")
    for ((i = 16; i < 32; i += 2)); do out=$out${g:i+1:1}${g:i:1}; done
    echo "$out"
}
# regvalue KEY VALUE: a registry value's data ("" when the key or value is missing).
regvalue() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true
}
# registry FILE: the whole registry, exported as text.
registry() {
    wine regedit /E "$(winepath -w "$1")" >/dev/null 2>&1 || fail "regedit could not export the registry"
    iconv -f UTF-16 -t UTF-8 "$1" >"$1.txt"
}
# prefixfiles: every file and folder of the prefix's C: drive.
prefixfiles() { (cd "$WINEPREFIX/drive_c" && find . | LC_ALL=C sort); }
msiexec() {
    local log=$tmp/msiexec.log
    wine msiexec "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "msiexec $* failed"; }
}

# ------------------------------------------------------------- the two MSIs
# A release's time, as scripts/release.sh gives it: stripping a Windows program writes
# the time into its header, so without it the zip's and the MSI's program, stripped a
# second apart, could differ there.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
step "packing the zip (cpack -G ZIP), the files the MSI must install"
cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G ZIP failed"; }
mkdir "$tmp/zip"
(cd "$tmp/zip" && cmake -E tar xf "$tmp/cpack/hopswap-$version-windows-x64.zip")
zipped=$tmp/zip/hopswap-$version-windows-x64
[ -f "$zipped/hopswap.exe" ] || fail "the zip holds no hopswap-$version-windows-x64/hopswap.exe"

step "making the MSI of $build (msi.cmake)"
cmake -DBUILD="$build" -DOUT="$tmp/new.msi" -P "$msi_script" >"$tmp/msi.log" 2>&1 ||
    { cat "$tmp/msi.log" >&2; fail "msi.cmake failed"; }
# An older version: the zip's files and one more, which the upgrade must take away.
cp -a "$zipped" "$tmp/oldfiles"
echo "a file only version 0.9.0 installed" >"$tmp/oldfiles/old-only.txt"
cmake -DFILES="$tmp/oldfiles" -DVERSION=0.9.0 -DOUT="$tmp/old.msi" -P "$msi_script" >"$tmp/msi.log" 2>&1 ||
    { cat "$tmp/msi.log" >&2; fail "msi.cmake of version 0.9.0 failed"; }
new=$(msiprop "$tmp/new.msi" ProductCode)
old=$(msiprop "$tmp/old.msi" ProductCode)
upgrade=$(msiprop "$tmp/new.msi" UpgradeCode)
[ "$upgrade" = "$(msiprop "$tmp/old.msi" UpgradeCode)" ] || fail "the two versions' upgrade codes differ"
[ "$new" != "$old" ] || fail "the two versions have one product code, $new"
step "MSIs: $version $new, 0.9.0 $old, upgrade code $upgrade"

# Wine's programs (msiexec too) open its desktop on this display: never on none.
startxvfb
# removeall: whichever version is installed, uninstalled (the prefix is the other Wine
# tests' too). First in case a run that ended half way left one, and on leaving.
removeall() {
    wine msiexec /x "$new" /qn >/dev/null 2>&1 || true
    wine msiexec /x "$old" /qn >/dev/null 2>&1 || true
}
removeall
installed=0
trap '[ "$installed" = 0 ] || removeall; cleanup' EXIT
prefixfiles >"$tmp/files.before"
registry "$tmp/before.reg"

# ------------------------------------------------------- install, then upgrade
step "msiexec /i old.msi /qn (version 0.9.0)"
installed=1
msiexec /i "$(winepath -w "$tmp/old.msi")" /qn
[ -f "$installdir/old-only.txt" ] || fail "version 0.9.0 did not install old-only.txt in $installdir"
[ "$(regvalue "$uninstall\\$old" DisplayVersion)" = 0.9.0 ] ||
    fail "no installed programs' entry for version 0.9.0"
step "installed: $(cd "$installdir" && echo *)"

step "msiexec /i new.msi /qn (version $version, over 0.9.0)"
msiexec /i "$(winepath -w "$tmp/new.msi")" /qn
[ ! -e "$installdir/old-only.txt" ] || fail "the upgrade left version 0.9.0's old-only.txt"
[ -z "$(regvalue "$uninstall\\$old" DisplayVersion)" ] ||
    fail "the upgrade left version 0.9.0 among the installed programs"
want=$(cd "$zipped" && find . -type f | LC_ALL=C sort)
got=$(cd "$installdir" && find . -type f | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "installed: $(echo $got); the zip holds: $(echo $want)"
for f in $want; do
    cmp -s "$zipped/$f" "$installdir/$f" || fail "the installed $f is not the zip's"
done
step "upgraded: $(echo $got), each the zip's file; old-only.txt gone"

# An older version's installer does not replace a newer one.
if wine msiexec /i "$(winepath -w "$tmp/old.msi")" /qn >"$tmp/msiexec.log" 2>&1; then
    fail "version 0.9.0's installer ran over version $version"
fi
[ ! -e "$installdir/old-only.txt" ] && [ "$(regvalue "$uninstall\\$new" DisplayVersion)" = "$version" ] &&
    [ -z "$(regvalue "$uninstall\\$old" DisplayVersion)" ] ||
    fail "version 0.9.0's installer, refused, changed the installed version $version"
step "msiexec /i old.msi /qn over version $version: refused"

# The installed programs' entry: name, version, publisher, icon.
key="$uninstall\\$new"
[ "$(regvalue "$key" DisplayName)" = "Hop Swap" ] || fail "the installed programs' entry is not named Hop Swap"
[ "$(regvalue "$key" DisplayVersion)" = "$version" ] ||
    fail "the entry's version is '$(regvalue "$key" DisplayVersion)', expected $version"
[ "$(regvalue "$key" Publisher)" = "Hop Swap developers" ] ||
    fail "the entry's publisher is '$(regvalue "$key" Publisher)'"
icon=$(regvalue "HKLM\\Software\\Classes\\Installer\\Products\\$(squished "$new")" ProductIcon)
[ -n "$icon" ] || fail "the product has no icon (ARPPRODUCTICON)"
cmp -s "$(winepath -u "$icon")" "$source_dir/packaging/windows/hopswap.ico" ||
    fail "the product's icon $icon is not the game's hopswap.ico"
step "installed programs: Hop Swap $version, Hop Swap developers, icon $icon"

# ------------------------------------------------- the Start menu shortcut
mapfile -t links < <(cd "$WINEPREFIX/drive_c" && find . -name 'Hop Swap.lnk')
[ ${#links[@]} -eq 1 ] || fail "expected one Start menu shortcut 'Hop Swap.lnk', found: ${links[*]}"
link=$WINEPREFIX/drive_c/${links[0]#./}
[[ $link == */Start\ Menu/Programs/Hop\ Swap.lnk ]] || fail "the shortcut is not in the Start menu: $link"
# Its target and working folder (the Shell Link format: header, item list, link info, strings).
mapfile -t shortcut < <(/usr/bin/python3 - "$link" <<'EOF'
import struct, sys
d = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", d, 20)[0]
at = 76
if flags & 0x1:                                   # HasLinkTargetIDList
    at += 2 + struct.unpack_from("<H", d, at)[0]
target = ""
if flags & 0x2:                                   # HasLinkInfo
    size, _, info, _, base, _, suffix = struct.unpack_from("<7I", d, at)
    cstr = lambda o: d[at + o: d.index(b"\0", at + o)].decode("latin-1")
    if info & 1:
        target = cstr(base) + cstr(suffix)
    at += size
strings = []
for bit in (0x4, 0x8, 0x10, 0x20, 0x40):          # name, relative path, working folder, args, icon
    if flags & bit:
        n = struct.unpack_from("<H", d, at)[0]
        wide = 2 if flags & 0x80 else 1
        strings.append((bit, d[at + 2: at + 2 + n * wide].decode("utf-16-le" if wide == 2 else "latin-1")))
        at += 2 + n * wide
print(target)
print(dict(strings).get(0x10, ""))
EOF
)
target=${shortcut[0]:-}
workdir=${shortcut[1]:-}
[ -n "$target" ] && [ -n "$workdir" ] || fail "the shortcut names no target or no working folder"
step "shortcut: $target, working folder $workdir"
[ "$(winepath -u "$target")" -ef "$installdir/hopswap.exe" ] || fail "the shortcut's target is not the installed game"
unixdir=$(winepath -u "$workdir")
[ "$unixdir" -ef "$installdir" ] || fail "the shortcut's working folder is not the install folder"

step "starting $target in $workdir under Wine, on $DISPLAY"
playcell2 60 "$unixdir" wine "$target"
step "closing it with Alt+F4"
xdotool key alt+F4
endsclean "Alt+F4"

# ----------------------------------------------------------------- uninstall
step "msiexec /x new.msi /qn"
msiexec /x "$(winepath -w "$tmp/new.msi")" /qn
installed=0
prefixfiles >"$tmp/files.after"
# The installer's own cache folder, C:\windows\Installer, stays (Windows always has it).
left=$(LC_ALL=C comm -13 "$tmp/files.before" "$tmp/files.after" | grep -vx './windows/Installer' || true)
[ -z "$left" ] || fail "the uninstall left: $left"
gone=$(LC_ALL=C comm -23 "$tmp/files.before" "$tmp/files.after")
[ -z "$gone" ] || fail "the uninstall removed what it had not installed: $gone"
registry "$tmp/after.reg"
marks=("Hop Swap" "${new//[\{\}]/}" "${old//[\{\}]/}" "${upgrade//[\{\}]/}"
    "$(squished "$new")" "$(squished "$old")" "$(squished "$upgrade")")
for m in "${marks[@]}"; do
    if grep -iqF "$m" "$tmp/after.reg.txt"; then
        grep -iF "$m" "$tmp/after.reg.txt" >&2
        grep -iqF "$m" "$tmp/before.reg.txt" || fail "the uninstall left '$m' in the registry"
    fi
done
step "uninstalled: no file, shortcut or registry entry left"
echo "windows_msi_test: PASS"
