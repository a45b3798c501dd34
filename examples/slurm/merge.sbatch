#!/bin/bash
# The merge of a picture drawn by shard.sbatch's job array: adds the parts in parts/ up into the
# picture OUT.png, the same bytes as the picture drawn on one machine. Submit it to run once the
# array is done:
#   sbatch --dependency=afterok:ARRAY_JOB_ID merge.sbatch OUT.png
#SBATCH --job-name=zarnik1-merge
#SBATCH --output=merge.log
set -euo pipefail
exec zarnik1-render merge parts/*.part --quiet -o "$1"
