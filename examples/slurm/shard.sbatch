#!/bin/bash
# One task of a Slurm job array that draws a picture in shards: each task draws its part of the
# picture's work (--shard auto reads which from the array) into parts/TASK.part. The picture's
# options are the script's arguments, the same for every task. poster.sh submits it, or by hand:
#   mkdir -p parts
#   sbatch --array=0-15 shard.sbatch --preset fern --fit --shade log --points 1e10 --size 8000x6000
# The array must be one range without steps; its tasks may start at any number.
#SBATCH --job-name=zarnik1-shard
#SBATCH --output=parts/%a.log
#SBATCH --cpus-per-task=1
set -euo pipefail
exec zarnik1-render "$@" --shard auto --quiet --threads "${SLURM_CPUS_PER_TASK:-1}" \
    -o "parts/${SLURM_ARRAY_TASK_ID}.part"
