#!/bin/bash
# release.sh: builds every artifact of a Hop Swap release into dist/, reproducibly.
#
#   scripts/release.sh [--version X.Y.Z] [--allow-dirty] [--out DIR]
#
# From a clean tree (a checkout with nothing uncommitted: refused otherwise, unless
# --allow-dirty), in fresh build trees under build-release/ (the presets release,
# release-windows and release-web), it builds
#   hopswap_<version>-<revision>_<arch>.deb   the Debian package (Release build, hardened)
#   hopswap-<version>-windows-x64.zip         the Windows program, unzipped and played
#   hopswap-<version>-windows-x64.msi         the Windows installer of the same files
#   hopswap-<version>-web.tar.gz              the page: the folder to serve
#   SHA256SUMS                                the sums of the four
# into dist/ (or DIR), replacing any release's artifacts there (nothing else in it).
#
# The version and the release's time come from one place, packaging/changelog's newest
# entry (its version, and its date as SOURCE_DATE_EPOCH, which every archive and program
# takes as its time): add an entry to make a new release (`dch -v X.Y.Z-1`, and the same
# X.Y.Z in project() of CMakeLists.txt). A --version given must be that version; a
# SOURCE_DATE_EPOCH given in the environment is used instead of the changelog's date.
# Built twice, from one commit, in two folders, at two times: the same bytes
# (tests/release_test.sh checks it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/dist
want_version=""
allow_dirty=0
while [ $# -gt 0 ]; do
    case $1 in
    --version) want_version=${2:?--version needs a version}; shift 2 ;;
    --allow-dirty) allow_dirty=1; shift ;;
    --out) out=$(realpath -m -- "${2:?--out needs a folder}"); shift 2 ;;
    *) echo "usage: $0 [--version X.Y.Z] [--allow-dirty] [--out DIR]" >&2; exit 2 ;;
    esac
done
say() { echo "release.sh: $*" >&2; }
die() { say "$*"; exit 1; }

cd "$root"
# --------------------------------------------------------------- the tree
if [ "$allow_dirty" = 0 ]; then
    git rev-parse --git-dir >/dev/null 2>&1 ||
        die "$root is not a git checkout: cannot tell that it is clean (--allow-dirty to build it anyway)"
    dirty=$(git status --porcelain --untracked-files=normal)
    [ -z "$dirty" ] ||
        die "the tree has uncommitted changes (commit them, or --allow-dirty):"$'\n'"$dirty"
fi

# ------------------------------------------------- version and time: the changelog
scripts/deps.sh release >&2
changelog=packaging/changelog
full=$(dpkg-parsechangelog -l "$changelog" -S Version)
version=${full%-*}
if [ -n "$want_version" ] && [ "$want_version" != "$version" ]; then
    die "asked for version $want_version, but $changelog's newest entry is $full: add an entry (dch -v $want_version-1)"
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH
# No trace of this machine's settings or of the person who builds.
export TZ=UTC LC_ALL=C.UTF-8
umask 022
say "Hop Swap $full, time $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

builds=$root/build-release # the presets' binaryDir
rm -rf "$builds"
mkdir -p "$builds" "$out"
rm -f "$out"/hopswap_*.deb "$out"/hopswap-*-windows-x64.zip "$out"/hopswap-*-windows-x64.msi \
    "$out"/hopswap-*-web.tar.gz "$out/SHA256SUMS"
jobs=$(nproc)

# ------------------------------------------------------------ the .deb
say "the Debian package (Release)"
cmake --preset release >/dev/null
project=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$builds/linux/CMakeCache.txt")
[ "$project" = "$version" ] ||
    die "CMakeLists.txt's project() is version $project, $changelog's newest entry $full: make them agree"
cmake --build --preset release --parallel "$jobs" >/dev/null
cpack --config "$builds/linux/CPackConfig.cmake" -G DEB -B "$builds/linux/pkg" >/dev/null
deb=$(cd "$builds/linux/pkg" && echo hopswap_"$full"_*.deb)
cp "$builds/linux/pkg/$deb" "$out/"

# ------------------------------------------------ the zip and the installer
say "the Windows program: zip and installer"
cmake --preset release-windows >/dev/null
cmake --build --preset release-windows --parallel "$jobs" >/dev/null
cpack --config "$builds/windows/CPackConfig.cmake" -G ZIP -B "$builds/windows/pkg" >/dev/null
cp "$builds/windows/pkg/hopswap-$version-windows-x64.zip" "$out/"
cmake -DBUILD="$builds/windows" -DOUT="$out/hopswap-$version-windows-x64.msi" \
    -P packaging/windows/msi.cmake >/dev/null

# -------------------------------------------------------------- the page
say "the page"
cmake --preset release-web >/dev/null
cmake --build --preset release-web --parallel "$jobs" >/dev/null
# One folder, entries sorted, the release's time, owner root, no name or time in gzip.
tar -C "$builds/web" --transform "s|^web|hopswap-$version-web|" \
    --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u+rw,go=rX,a-s --format=gnu -cf - web |
    gzip -9n >"$out/hopswap-$version-web.tar.gz"

# ---------------------------------------------------------------- the sums
(cd "$out" && sha256sum -- "$deb" "hopswap-$version-windows-x64.zip" "hopswap-$version-windows-x64.msi" \
    "hopswap-$version-web.tar.gz" >SHA256SUMS)
say "done: $out"
sed 's/^/    /' "$out/SHA256SUMS" >&2
