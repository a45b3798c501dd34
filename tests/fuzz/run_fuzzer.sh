#!/bin/bash
# Runs one fuzz target for a bounded time (ZARNIK_FUZZ_SECONDS, 30 by default) from its seeds, in
# a folder of its own: the source's seeds, and those made here by the program under test (parts of
# a picture drawn in shards and a checkpoint, which only this version's program writes). Fails
# when libFuzzer finds a crash, a leak, a sanitizer report or an input that takes over 10 seconds,
# and shows the input.
# Usage: run_fuzzer.sh FUZZ_TARGET NAME SEEDS_SOURCE RENDER_PROGRAM SOURCE_DIR
set -uo pipefail
fuzzer=$(realpath "$1")
name=$2
seeds=$(realpath "$3/seeds")
render=$(realpath "$4")
source_dir=$(realpath "$5")
work=$(mktemp -d /tmp/zarnik1-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cd "$work"

case $name in
    part)
        for shard in 0/2 1/2; do
            "$render" --preset fern --fit --shade log --colour maps --size 24x16 --points 20000 --chains 4 \
                --shard "$shard" -q -o "corpus/maps-${shard%/*}.part"
        done
        "$render" --preset fern --fit --size 24x16 --points 20000 --chains 4 --shard 0/3 -q -o corpus/plain.part
        "$render" --preset fern --fit --shade log --estimator 3 --size 24x400 --points 20000 --chains 2 \
            --memory 1M --shard 1/3 -q -o corpus/bands.part
        ;;
    checkpoint) cp "$source_dir/tests/render/fixtures/fern-40x30.checkpoint" corpus/ ;;
    ifs) cp "$source_dir"/examples/*.ifs corpus/ ;;
    *) cp "$seeds/$name"/* corpus/ ;;
esac
[ -n "$(ls corpus)" ] || { echo "FAIL: no seeds for $name"; exit 1; }

seconds=${ZARNIK_FUZZ_SECONDS:-30}
"$fuzzer" corpus -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 >fuzz.log 2>&1
status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' fuzz.log
if [ $status -ne 0 ]; then
    echo "FAIL: $name_fuzz found a fault (status $status):"
    grep -v '^#' fuzz.log | tail -n 40
    for input in crash-* leak-* timeout-* oom-*; do
        [ -f "$input" ] && { echo "--- $input:"; od -A d -c "$input" | head -n 20; }
    done
    exit 1
fi
echo "PASSED: $name, ${seconds} s"
