#!/bin/bash
# release_test.sh SOURCE_DIR: a release built twice gives the same bytes. Copies the
# source tree (its tracked and new files, as they are now) into two folders of different
# paths, makes each a clean one-commit checkout, and runs each copy's scripts/release.sh
# without SOURCE_DATE_EPOCH, one after the other (a minute or more apart). Fails unless
# both dist/ folders hold the same files, byte for byte, with valid SHA256SUMS, and unless
# every archive carries the changelog's time and no build time. Between the two, checks
# that release.sh refuses a dirty tree and a version the changelog does not give.
#
# Slow: two whole release builds (the .deb, the Windows zip and MSI, the page). Needs
# what scripts/release.sh needs (scripts/deps.sh release), git, python3.
set -euo pipefail

name=release_test
. "$(dirname "$0")/testlib.sh"

[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
src=$(cd "$1" && pwd) || fail "no source folder $1"
needs git dpkg-parsechangelog dpkg-deb sha256sum
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || fail "$src is not a git checkout"
unset SOURCE_DATE_EPOCH
epoch=$(dpkg-parsechangelog -l "$src/packaging/changelog" -S Timestamp)
full=$(dpkg-parsechangelog -l "$src/packaging/changelog" -S Version)
version=${full%-*}

# copy DIR: the source's files into DIR, committed there as one clean checkout.
copy() {
    mkdir -p "$1"
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' - |
        tar --null -T - -cf -) | tar -C "$1" -xf -
    git -C "$1" init -q
    git -C "$1" add -A
    git -C "$1" -c user.name=release_test -c user.email=release_test@hopswap.invalid \
        commit -q -m "the tree under test"
}
# release DIR: DIR's release.sh, its log kept.
release() {
    step "scripts/release.sh in $1 ($(date -u +%T))"
    "$1/scripts/release.sh" >"$tmp/release.log" 2>&1 ||
        { cat "$tmp/release.log" >&2; fail "release.sh failed in $1"; }
}

one=$tmp/one/hopswap
two=$tmp/the-second/of/two/releases/hopswap-source
copy "$one"
copy "$two"
started=$(date +%s)
release "$one"
dist=$one/dist
artifacts=(hopswap_"$full"_*.deb "hopswap-$version-windows-x64.zip" "hopswap-$version-windows-x64.msi"
    "hopswap-$version-web.tar.gz")
for a in "${artifacts[@]}" SHA256SUMS; do
    compgen -G "$dist/$a" >/dev/null || fail "release.sh made no $a"
done
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(wc -l <"$dist/SHA256SUMS")" -eq ${#artifacts[@]} ] || fail "SHA256SUMS does not list the ${#artifacts[@]} artifacts"

# Every archive's entries, and the MSI, carry the changelog's time.
step "the archives' times: the changelog's, $(date -u -d "@$epoch" '+%F %T') UTC"
dpkg-deb --fsys-tarfile "$dist"/hopswap_"$full"_*.deb >"$tmp/data.tar"
/usr/bin/python3 - "$epoch" "$tmp/data.tar" "$dist/hopswap-$version-web.tar.gz" \
    "$dist/hopswap-$version-windows-x64.zip" "$dist/hopswap-$version-windows-x64.msi" <<'EOF' ||
import calendar, sys, tarfile, zipfile
import gi
gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi
epoch = int(sys.argv[1])
bad = []
for path in sys.argv[2:4]:
    with tarfile.open(path) as t:
        bad += [f"{path}: {m.name} {m.mtime}" for m in t.getmembers() if m.mtime != epoch]
with zipfile.ZipFile(sys.argv[4]) as z:
    # A zip's times are local, to two seconds: release.sh builds in UTC.
    bad += [f"{sys.argv[4]}: {i.filename} {i.date_time}" for i in z.infolist()
            if abs(calendar.timegm(i.date_time + (0, 0, 0)) - epoch) > 1]
db = Libmsi.Database.new(sys.argv[5], Libmsi.DbFlags.READONLY, None)
info = Libmsi.SummaryInfo.new(db, 0)
for p in (Libmsi.Property.CREATED_TM, Libmsi.Property.LASTSAVED_TM):
    t = info.get_filetime(p) // 10**7 - 11644473600
    if t != epoch:
        bad.append(f"{sys.argv[5]}: summary {p.value_nick} {t}")
if bad:
    sys.exit("entries not at the changelog's time:\n  " + "\n  ".join(bad[:20]))
EOF
    fail "an archive carries another time than the changelog's"

# Refusals, before anything is built: a version the changelog does not give, a dirty tree.
sums=$(cat "$dist/SHA256SUMS")
if "$one/scripts/release.sh" --version 0.0.1 >"$tmp/refused.log" 2>&1; then
    fail "release.sh --version 0.0.1 built a release of version $version"
fi
grep -q "asked for version 0.0.1" "$tmp/refused.log" || { cat "$tmp/refused.log" >&2; fail "no reason given for refusing --version 0.0.1"; }
echo "a change not committed" >>"$one/README.md"
if "$one/scripts/release.sh" >"$tmp/refused.log" 2>&1; then
    fail "release.sh built from a tree with uncommitted changes"
fi
grep -q "uncommitted changes" "$tmp/refused.log" || { cat "$tmp/refused.log" >&2; fail "no reason given for refusing a dirty tree"; }
git -C "$one" checkout -q README.md
[ "$(cat "$dist/SHA256SUMS")" = "$sums" ] || fail "a refused release.sh changed dist/"
step "refused: --version 0.0.1 ($full in the changelog), a tree with uncommitted changes"

# The second build, a minute or more after the first began, elsewhere.
while [ $(($(date +%s) - started)) -lt 61 ]; do sleep 5; done
release "$two"
step "first:"
sed 's/^/    /' "$dist/SHA256SUMS"
step "second:"
sed 's/^/    /' "$two/dist/SHA256SUMS"
[ "$(cd "$dist" && ls)" = "$(cd "$two/dist" && ls)" ] ||
    fail "the two releases hold different files: $(cd "$dist" && echo *) / $(cd "$two/dist" && echo *)"
differ=""
for f in "$dist"/*; do
    cmp -s "$f" "$two/dist/${f##*/}" || differ="$differ ${f##*/}"
done
[ -z "$differ" ] || fail "built twice, these differ:$differ (build paths or times in them?)"
echo "release_test: PASS"
