#!/usr/bin/env bash
# Runs every zarnik1-render command that the program's --help, the README and the man pages show,
# as a user would copy it, and fails when one of them fails. The commands run in a scratch folder
# that holds the example IFS and scene files under the names the texts use; counts and sizes are
# capped so that the run stays short (a count above 200000 points becomes 200000, a side above 640
# pixels becomes 640, and an animation draws its first three frames); nothing else of a command is
# changed.
# Usage: check_examples.sh RENDER_PROGRAM SOURCE_DIR MAN_PAGE...
set -uo pipefail
render=$(realpath "$1")
source_dir=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/examples" "$work/docs"
cp "$source_dir"/examples/*.ifs "$source_dir"/examples/*.scene "$work/examples/"
cp "$source_dir"/examples/*.ifs "$source_dir"/examples/*.scene "$work/"

commands=$work/commands
: >"$commands"
# Joins lines that end in a backslash, and keeps those that start with the program's name.
collect() {
    sed -e ':a' -e '/\\$/N; s/\\\n[[:space:]]*//; ta' \
        | sed -n -e 's/^[[:space:]]*\(zarnik1-render .*\)$/\1/p' >>"$commands"
}
"$render" --help | sed -n '/^Examples:/,/^Exit status/p' | collect
# The README's code blocks: indented by four spaces, or fenced.
awk '/^```/ { fenced = !fenced; next } fenced || /^    / { print }' "$source_dir/README.md" | collect
# The man pages' examples: between .EX and .EE, with roff's escapes undone.
for page in "$@"; do
    sed -n '/^\.EX/,/^\.EE/p' "$page" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\(->/->/g' | collect
done
# Synopses and placeholders are not commands.
grep -v -E '(FILE|ENTRY|OUT|NAME)\.?(ifs|png)?( |$)|\[|\|' "$commands" | sort -u >"$commands.run"

count=0
failures=0
while IFS= read -r command; do
    capped=$(awk '{
        for (i = 1; i <= NF; i++) {
            if ($(i - 1) == "--points" && $i + 0 > 200000) $i = 200000
            if ($(i - 1) == "--size" && split($i, side, "x") == 2) {
                if (side[1] + 0 > 640) side[1] = 640
                if (side[2] + 0 > 640) side[2] = 640
                $i = side[1] "x" side[2]
            }
            if ($i == "--scene" || $i == "--morph") animation = 1
            if ($i == "--frame" || $i == "--frames") oneFrame = 1
        }
        if (animation && !oneFrame) $0 = $0 " --frames 0-2"
        print }' <<<"$command")
    count=$((count + 1))
    echo "run: $command"
    if ! (cd "$work" && eval "\"$render\" ${capped#zarnik1-render }" >/dev/null 2>"$work/err"); then
        echo "FAIL: $command"
        sed 's/^/    /' "$work/err"
        failures=$((failures + 1))
    fi
done <"$commands.run"
echo "$count commands, $failures failed"
[ "$count" -ge 8 ] || { echo "FAIL: expected at least 8 commands"; exit 1; }
[ "$failures" -eq 0 ]
