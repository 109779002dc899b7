#!/bin/sh
# commit.sh: the version of the game a benchmark measures, as its results name it: the
# short hash of the last commit that changed the game's code (what the builds are made
# from; bench/ is not in it), with "+changes" when the checkout's copy differs from
# it; "unknown" outside a git checkout.
cd "$(dirname "$0")/.." || exit 1
set -- src web assets cmake CMakeLists.txt CMakePresets.json packaging/windows
c=$(git log -1 --format=%h -- "$@" 2>/dev/null)
if [ -z "$c" ]; then
    echo unknown
    exit 0
fi
[ -z "$(git status --porcelain -- "$@")" ] || c="$c+changes"
echo "$c"
