#!/usr/bin/env bash
# The program's output, recorded: the SHA-256 of small pictures over every preset and example entry,
# both shadings, both colourings and the three estimators, each drawn again under other ways of
# working (threads, bands, instruction sets) that must not change a byte; the help; the messages
# and exit statuses of a table of bad uses; a drawing stopped and resumed, and one resumed from a
# checkpoint kept in the repository; and the pictures of docs/ drawn again from their recipes.
#
# A change that means to change pictures or messages updates the table in the same commit, saying
# why:  tests/render/digest_matrix.sh BUILD/render/zarnik1-render --update
#
# Usage: digest_matrix.sh PROGRAM [--update]
set -euo pipefail

program=$(realpath "$1")
update=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
table=$here/digests.txt

work=$(mktemp -d /tmp/zarnik1-digests.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The IFS files by a name of their own: a picture's recipe and the messages name the file as it was
# given, and the checkout's folder must not change a byte.
cp -r "$root/examples" examples
examples=examples
# Nothing from the caller's environment reaches the program but what it is given here.
export LC_ALL=C.UTF-8
unset ZARNIK1_SIMD

got=$work/got.txt
: >"$got"
runs=0

digest() { sha256sum | cut -c1-64; }

# record NAME STDIN_FILE ENV... -- ARGS...: runs the program, and records its exit status, the
# digest of what it wrote on standard error and of out.png (or "-" where none was written).
record() {
    local name=$1
    shift
    local env=()
    while [ "$1" != -- ]; do
        env+=("$1")
        shift
    done
    shift
    rm -f out.png
    local status=0
    env "${env[@]}" "$program" "$@" >stdout.txt 2>stderr.txt || status=$?
    local png=-
    [ -f out.png ] && png=$(digest <out.png)
    printf '%s %s %s %s\n' "$name" "$status" "$png" "$(digest <stderr.txt)" >>"$got"
    printf '%s\n' "$name" >>names.txt
    cp stderr.txt "stderr.$runs.txt"
    runs=$((runs + 1))
}

# The simd paths this processor can run, beyond the plain one.
paths=(none)
for path in avx2 avx512; do
    if ZARNIK1_SIMD=$path "$program" --preset 0 --points 1 --size 2x2 -o /dev/null --quiet 2>/dev/null; then
        paths+=("$path")
    fi
done

subjects=(
    "preset-triangle --preset triangle"
    "preset-fern --preset fern"
    "preset-tree --preset tree"
    "preset-square --preset square"
    "preset-snail --preset snail"
    "preset-pug --preset pug"
    "preset-leaf --preset leaf"
    "carpets-1 --ifs $examples/carpets.ifs --entry 1"
    "carpets-2 --ifs $examples/carpets.ifs --entry 2"
    "carpets-3 --ifs $examples/carpets.ifs --entry 3"
    "dragons-1 --ifs $examples/dragons.ifs --entry 1"
    "dragons-2 --ifs $examples/dragons.ifs --entry 2"
    "dragons-3 --ifs $examples/dragons.ifs --entry 3"
    "ferns-1 --ifs $examples/ferns.ifs --entry 1"
    "spirals-1 --ifs $examples/spirals.ifs --entry 1"
)

# What a picture is: 8 bits on white by default, else 16 bits with no background.
pictures=(
    "default"
    "log --shade log"
    "plain-green-16 --depth 16 --transparent"
    "plain-maps-16 --colour maps --depth 16 --transparent"
    "log-green-16 --shade log --depth 16 --transparent"
    "log-green-kernel-16 --shade log --estimator 4 --depth 16 --transparent"
    "log-green-maps-16 --shade log --estimator maps --depth 16 --transparent"
    "log-maps-16 --shade log --colour maps --depth 16 --transparent"
    "log-maps-kernel-16 --shade log --colour maps --estimator 4 --depth 16 --transparent"
    "log-maps-maps-16 --shade log --colour maps --estimator maps --depth 16 --transparent --palette magma:0.2-1"
)

# How the work is done, which must not change the picture: each picture is drawn once as it comes
# and again under two of these in turn.
plans=("threads-1" "bands" "simd-none" "bands-threads-1" "simd-fastest" "threads-2-simd-none")

size=(--size 80x60 --points 30000)

# A memory that has the picture drawn in several bands: under half of what it takes in one. Prints
# nothing where it cannot be drawn in bands (an estimate from the maps needs the picture whole).
memory_for_bands() {
    local whole bands
    whole=$("$program" "$@" --dry-run 2>/dev/null | sed -n 's/^memory *\([0-9.]*\) \([KM]\)iB in 1 band.*/\1 \2/p')
    [ -n "$whole" ] || return 0
    local number=${whole% *} unit=1024
    [ "${whole#* }" = M ] && unit=$((1024 * 1024))
    local memory=$((${number%.*} * unit * 45 / 100))
    bands=$("$program" "$@" --memory "$memory" --dry-run 2>/dev/null | sed -n 's/^memory .* in \([0-9]*\) bands.*/\1/p')
    [ -n "$bands" ] && echo "$memory"
    return 0
}

index=0
for subject in "${subjects[@]}"; do
    read -r subjectName subjectArgs <<<"$subject"
    # shellcheck disable=SC2206
    subjectArgs=($subjectArgs)
    for picture in "${pictures[@]}"; do
        read -r pictureName pictureArgs <<<"$picture"
        # shellcheck disable=SC2206
        pictureArgs=($pictureArgs)
        args=("${subjectArgs[@]}" "${pictureArgs[@]}" "${size[@]}" -o out.png)
        record "$subjectName/$pictureName" -- "${args[@]}"
        for k in 0 3; do
            plan=${plans[$(((index + k) % ${#plans[@]}))]}
            extra=()
            env=()
            case $plan in
            threads-1) extra=(--threads 1) ;;
            threads-2-simd-none) extra=(--threads 2) env=(ZARNIK1_SIMD=none) ;;
            simd-none) env=(ZARNIK1_SIMD=none) ;;
            simd-fastest) env=(ZARNIK1_SIMD=${paths[-1]}) ;;
            bands | bands-threads-1)
                memory=$(memory_for_bands "${args[@]}" --quiet)
                if [ -z "$memory" ]; then
                    # A picture that is never drawn in bands: on one thread instead.
                    extra=(--threads 1)
                    plan=whole-threads-1
                else
                    extra=(--memory "$memory")
                    [ "$plan" = bands-threads-1 ] && extra+=(--threads 1)
                fi
                ;;
            esac
            record "$subjectName/$pictureName@$plan" "${env[@]}" -- "${args[@]}" "${extra[@]}" --quiet
        done
        index=$((index + 1))
    done
done

# The help, and bad uses: their messages and statuses.
"$program" --help | digest | sed 's/^/help 0 - /' >>"$got"
printf '%s\n' help >>names.txt
runs=$((runs + 1))
printf 'Bad { name\n' >bad-unclosed.ifs
printf 'Runs {\n2 0 0 2 0 0 0.5\n2 0 0 2 1 1 0.5\n}\n' >runs-off.ifs
printf 'x' >not-a-png.png
bad_uses=(
    "unknown-option --bogus"
    "near-option --pal magma"
    "no-output --preset fern"
    "size-zero --preset fern --size 0x10 -o out.png"
    "size-huge --preset fern --size 100001x10 -o out.png"
    "points-negative --preset fern --points -1 -o out.png"
    "preset-unknown --preset nine -o out.png"
    "ifs-missing --ifs missing.ifs -o out.png"
    "ifs-unclosed --ifs bad-unclosed.ifs -o out.png"
    "ifs-runs-off --ifs runs-off.ifs -o out.png"
    "entry-beyond --ifs $examples/dragons.ifs --entry 9 -o out.png"
    "name-unknown --ifs $examples/dragons.ifs --name nothing -o out.png"
    "output-jpeg --preset fern -o out.jpg"
    "output-folder --preset fern -o /nonexistent/out.png"
    "estimator-min --preset fern --shade log --estimator 4,5 -o out.png"
    "estimator-plain --preset fern --estimator 4 -o out.png"
    "memory-words --preset fern --memory lots -o out.png"
    "palette-unknown --preset fern --palette nothing -o out.png"
    "palette-part --preset fern --palette magma:0.8-0.2x -o out.png"
    "recipe-not-png --recipe not-a-png.png -o out.png"
    "checkpoint-window --preset fern --checkpoint c -o out.png"
    "fit-entry --ifs $examples/dragons.ifs --entry 1 --fit -o out.png"
)
for bad in "${bad_uses[@]}"; do
    read -r badName badArgs <<<"$bad"
    # shellcheck disable=SC2206
    badArgs=($badArgs)
    record "bad/$badName" -- "${badArgs[@]}"
done

# A drawing stopped by a signal once its checkpoint is kept, then started again: the bytes of the
# drawing that was never stopped. And a checkpoint this version kept, resumed.
stopped=(--preset fern --chains 64 --shade log --points 2000000000 --size 40x30)
rm -f run.checkpoint
"$program" "${stopped[@]}" --checkpoint run.checkpoint --checkpoint-every 0.1 -o out.png --quiet 2>/dev/null &
child=$!
for _ in $(seq 600); do
    [ -f run.checkpoint ] && break
    sleep 0.1
done
kill -TERM "$child" 2>/dev/null || true
wait "$child" || true
record "checkpoint/stopped-and-resumed" -- "${stopped[@]}" --checkpoint run.checkpoint -o out.png --quiet
# The kept checkpoint was stopped by a signal, as above, by this version of the program; a checkpoint
# is refused by another version, so a new version number keeps a new one the same way.
cp "$here/fixtures/fern-40x30.checkpoint" kept.checkpoint
record "checkpoint/kept" -- "${stopped[@]}" --checkpoint kept.checkpoint -o out.png --quiet

# The pictures of docs/ drawn again from their recipes alone, with fewer points.
for picture in "$root"/docs/*.png; do
    name=$(basename "$picture" .png)
    [ "$name" = window ] && continue
    record "recipe/$name" -- --recipe "$picture" --points 30000 -o out.png --quiet
done

if [ "$update" = --update ]; then
    cp "$got" "$table"
    echo "digest_matrix: recorded $runs cases in $table"
    exit 0
fi

# Compared case by case, naming what changed and showing its messages.
failed=0
i=0
while read -r name status png err; do
    expected=$(awk -v n="$name" '$1 == n' "$table")
    if [ -z "$expected" ]; then
        echo "NEW      $name: $status $png $err"
        failed=$((failed + 1))
    elif [ "$expected" != "$name $status $png $err" ]; then
        echo "CHANGED  $name"
        echo "  expected: ${expected#"$name "}"
        echo "  got:      $status $png $err"
        [ -f "stderr.$i.txt" ] && sed 's/^/  stderr: /' "stderr.$i.txt"
        failed=$((failed + 1))
    fi
    i=$((i + 1))
done <"$got"
while read -r name _; do
    awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' "$got" || {
        echo "MISSING  $name"
        failed=$((failed + 1))
    }
done <"$table"
echo "digest_matrix: $runs cases, $failed differ from $table"
[ "$failed" -eq 0 ]
