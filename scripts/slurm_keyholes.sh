#!/usr/bin/env bash
# A keyhole scan as a Slurm job array: task K of N runs `keyholes --shard K/N`,
# and a last job, started when all tasks have ended well, merges the N
# slices into the scan's table (byte for byte what one process prints).
#
# Submit from the project's root, with the scan's options after the script:
#
#   n=16
#   opts="--orbit ../orbits/apophis-jpl218.orbit --zeta-span 2000 --samples 801"
#   jid=$(sbatch --parsable --array=1-$n scripts/slurm_keyholes.sh $opts)
#   sbatch --dependency=afterok:$jid --export=ALL,KEYHOLES_MERGE=$n \
#          scripts/slurm_keyholes.sh $opts
#
# The slices go to $KEYHOLES_DIR (default keyholes-run/ under the directory
# of submission) as shard-K-of-N.txt, the table to $KEYHOLES_DIR/keyholes.txt.
# Each task uses the CPUs Slurm gives it (--cpus-per-task) as threads; the
# output does not depend on them.  The same script runs without Slurm when
# SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT are set by hand (the test
# does so).
#SBATCH --job-name=keyholes
#SBATCH --cpus-per-task=4
#SBATCH --output=keyholes-%A_%a.log
set -euo pipefail

root=${KEYHOLES_ROOT:-${SLURM_SUBMIT_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}}
dir=${KEYHOLES_DIR:-$root/keyholes-run}
threads=${SLURM_CPUS_PER_TASK:-0}
mkdir -p "$dir"
cd "$root/build"  # the programs' default paths are relative to build/

if [[ -n "${KEYHOLES_MERGE:-}" ]]; then
  n=$KEYHOLES_MERGE
  files=()
  for ((k = 1; k <= n; k++)); do files+=("$dir/shard-$k-of-$n.txt"); done
  ./keyholes "$@" --threads "$threads" --merge "${files[@]}" > "$dir/keyholes.txt.part"
  mv "$dir/keyholes.txt.part" "$dir/keyholes.txt"
  exit 0
fi

k=${SLURM_ARRAY_TASK_ID:?run as a job array (sbatch --array=1-N), or set KEYHOLES_MERGE=N}
n=${SLURM_ARRAY_TASK_COUNT:?the size of the array}
# Written aside and renamed when complete, so that a task stopped and rerun
# never leaves a partial slice for the merge.
./keyholes "$@" --threads "$threads" --shard "$k/$n" > "$dir/shard-$k-of-$n.txt.part"
mv "$dir/shard-$k-of-$n.txt.part" "$dir/shard-$k-of-$n.txt"
