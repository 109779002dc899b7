#!/bin/bash
# commits_test.sh SOURCE_DIR: every commit since the last release tag (v*), or,
# before the first release, since the commit that brought in the rule (the
# hook .githooks/commit-msg), has a subject of at most 72 characters. Skipped
# (77) outside a git checkout.
set -euo pipefail
cd "$1"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "commits_test: not a git checkout: skipped"; exit 77; }
if tag=$(git describe --tags --abbrev=0 --match 'v*' 2>/dev/null); then
    range=$tag..HEAD
else
    first=$(git log --diff-filter=A --format=%H -- .githooks/commit-msg | tail -n1)
    range=${first:+$first^..}HEAD
fi
bad=$(git log --format='%h %s' "$range" | while IFS= read -r line; do
    subject=${line#* }
    n=$(printf '%s' "$subject" | LC_ALL=C.UTF-8 wc -m)
    [ "$n" -le 72 ] || echo "  ${line%% *}: $n characters: $subject"
done)
if [ -n "$bad" ]; then
    echo "commits_test: FAIL: subjects over 72 characters in $range:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "commits_test: every subject in $range is 72 characters or fewer ($(git rev-list --count "$range") commits)"
