#!/bin/bash
# zarnik1-render-mpi for real: mpirun starts it as 1 and 3 ranks on this machine (more ranks than
# processors), and every picture must be, byte for byte, the one zarnik1-render draws in one
# process; a fault before the drawing is told once, with status 2, and writes nothing.
# Usage: mpi_test.sh RENDER_PROGRAM MPI_PROGRAM
set -uo pipefail
render=$(realpath "$1")
mpi=$(realpath "$2")
examples=$(realpath "$(dirname "$0")/../../examples")
work=$(mktemp -d /tmp/zarnik1-mpi.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Open MPI refuses the superuser unless told, and looks for no other machines here.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# NAME RANKS OPTION...: the picture drawn by RANKS ranks is the one drawn by one process.
same() {
    local name=$1 ranks=$2
    shift 2
    "$render" "$@" -q -o "one-$name.png" || { fail "$name: zarnik1-render failed"; return; }
    timeout 300 mpirun -np "$ranks" "$mpi" "$@" -q -o "mpi-$name.png" >"$name.log" 2>&1 \
        || { fail "$name: mpirun ended with $?: $(tail -n 5 "$name.log")"; return; }
    cmp -s "one-$name.png" "mpi-$name.png" || fail "$name: the pictures differ"
    echo "ok: $name on $ranks ranks"
}
same log-maps 3 --preset fern --fit --shade log --colour maps --points 2000000 --size 320x240
same log-green-from-the-maps 3 --ifs "$examples/dragons.ifs" --name "Heighway dragon" \
    --shade log --points 2000000 --size 300x200
same kernel-in-bands 3 --preset fern --fit --shade log --estimator 3 --points 2000000 --size 400x300 --memory 4M
same plain-supersampled 3 --preset tree --fit --chains 8 --supersample 3 --points 500000 --size 300x200
same more-ranks-than-chains 3 --preset fern --fit --shade log --chains 2 --points 500000 --size 200x150
same one-rank 1 --preset fern --fit --shade log --colour maps --points 1000000 --size 200x150

# NAME MESSAGE OUT OPTION...: refused once, with status 2, nothing written.
refused() {
    local name=$1 message=$2 output=$3
    shift 3
    timeout 120 mpirun -np 3 "$mpi" "$@" -q -o "$output" >"$name.out" 2>"$name.log"
    local status=$?
    [ $status -eq 2 ] || fail "$name: status $status, not 2"
    [ "$(grep -c '^zarnik1-render-mpi: ' "$name.log")" -eq 1 ] || fail "$name: not one message: $(cat "$name.log")"
    grep -qF "$message" "$name.log" || fail "$name: no '$message' in: $(cat "$name.log")"
    [ -z "$(ls -A | grep -v -E '\.(png|log|out)$')" ] && [ -z "$(ls | grep -v -E '^(one|mpi)-' | grep png)" ] \
        || fail "$name: something was written: $(ls)"
    echo "ok: $name refused"
}
refused unknown-option "unrecognized option '--bogus'" x.png --preset fern --fit --bogus
refused windows-picture "this picture is the window's" x.png --preset fern
refused sequence "an animation's sequence" 'frames/%03d.png' --morph fern,tree --seconds 1
refused unwritable "cannot write in /nonexistent" /nonexistent/folder/x.png --preset fern --fit --shade log

[ $failures -eq 0 ] || exit 1
echo "PASSED"
