#!/bin/bash
# Draws a picture on a Slurm cluster: a job array of SHARDS tasks each draws a part of it, and a
# merge job that waits for the whole array writes OUT.png. Run it in a folder that every node
# sees; the parts go into parts/ there. Prints the two jobs' numbers.
# Usage: poster.sh SHARDS OUT.png OPTION...
#   poster.sh 100 poster.png --preset fern --fit --shade log --colour maps \
#       --points 1e11 --size 100000x100000 --memory 8G
# Every task is given the same options, --memory among them: the parts of one picture must be
# cut into the same bands.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: $0 SHARDS OUT.png OPTION..." >&2
    exit 2
fi
shards=$1
output=$2
shift 2
here=$(dirname "$(realpath "$0")")
mkdir -p parts
array=$(sbatch --parsable --array="0-$((shards - 1))" "$here/shard.sbatch" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --dependency="afterok:$array" --kill-on-invalid-dep=yes "$here/merge.sbatch" "$output")
echo "array job $array, merge job ${merge%%;*}"
