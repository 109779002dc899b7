#!/bin/bash
# format_test.sh SOURCE_DIR: the project's code is in its one style: C++ as
# .clang-format says (clang-format), Python as pyproject.toml says (black), the
# tests' JavaScript as .prettierrc.json says (prettier, pinned in
# tests/web/package.json). Lists every file that is not, with what to run.
set -euo pipefail

fail() { echo "format_test: FAIL: $*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1"
prettier=tests/web/node_modules/.bin/prettier
command -v clang-format >/dev/null || fail "clang-format is not installed"
command -v black >/dev/null || fail "black is not installed"
[ -x "$prettier" ] || fail "no $prettier: run npm ci in tests/web"

# The project's own files: those git tracks, or, outside a checkout, those found.
files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -- "$@"
    else
        local args=()
        for p in "$@"; do args+=(-o -path "./$p"); done
        find . -path ./build\* -prune "${args[@]}" -type f -print | sed 's|^\./||'
    fi
}

mapfile -t cpp < <(files '*.cpp' '*.h')
mapfile -t py < <(files '*.py')
mapfile -t js < <(files 'tests/*.js' 'bench/*.js')
bad=""
for f in "${cpp[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
[ -z "$bad" ] || fail "not formatted as .clang-format says (clang-format -i FILE):$bad"
black -q --check "${py[@]}" 2>/dev/null || fail "not formatted as pyproject.toml says: $(black --check "${py[@]}" 2>&1 | grep '^would' | tr '\n' ' ')(black FILE)"
"$prettier" --check "${js[@]}" >/dev/null 2>&1 || fail "not formatted as .prettierrc.json says ($prettier --write FILE): $("$prettier" --list-different "${js[@]}" | tr '\n' ' ')"
echo "format_test: ${#cpp[@]} C++, ${#py[@]} Python and ${#js[@]} JavaScript files in the project's style"
