#!/usr/bin/env bash
# The man pages as man shows them: no warning from man or groff, the sections a reader looks for,
# and every option zarnik1-render --help lists.
# Usage: check_man_pages.sh MAN_DIR RENDER_PROGRAM [window]   (window: zarnik1.1 as well; the page of
# zarnik1-render-mpi is checked where MAN_DIR holds it)
set -euo pipefail
man_dir=$1
render=$2
window=${3:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export LC_ALL=C.UTF-8 MANWIDTH=80

check_page() {
    local page=$1
    shift
    local text warnings
    [ -f "$man_dir/$page" ] || { fail "$page was not made"; return; }
    warnings=$(man --warnings -l "$man_dir/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: man says: $warnings"
    text=$(man -l "$man_dir/$page" 2>/dev/null | col -b)
    local section
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO" "$@"; do
        grep -qx "$section" <<<"$text" || fail "$page has no section $section"
    done
    page_text=$text
}

page_text=""
check_page zarnik1-render.1 OPTIONS "IFS FILE FORMAT" FILES
# help2man writes the options from --help; this catches an option it failed to read, or a page
# made from another build's program.
options=$("$render" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || fail "zarnik1-render --help lists no options"
for option in $options; do
    grep -qF -- "$option" <<<"$page_text" || fail "zarnik1-render.1 does not mention $option"
done
grep -qF "zarnik1-render $("$render" --version | awk '{ print $2 }')" <<<"$page_text" \
    || fail "zarnik1-render.1 is not of version $("$render" --version)"

[ "$window" = window ] && check_page zarnik1.1 USAGE KEYS OPTIONS FILES
# The MPI program's page, where it was built.
if [ -f "$man_dir/zarnik1-render-mpi.1" ]; then
    check_page zarnik1-render-mpi.1
fi

[ "$failures" -eq 0 ] || exit 1
echo "man pages: all checks passed"
