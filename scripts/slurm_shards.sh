#!/usr/bin/env bash
# A keyhole scan or a clone run as a Slurm job array: task K of N runs
# `PROGRAM OPTIONS --shard K/N`, and a last job, started when every task has
# ended well, merges the N slices into the run's output (byte for byte what
# one process prints).  PROGRAM is keyholes, encounters or propagate.
#
# Submit from the project's root (or from build/), the options as read from
# build/, where the programs run (their default paths are relative to it):
#
#   n=16
#   opts="--orbit ../orbits/apophis-jpl218.orbit --zeta-span 2000 --samples 801"
#   jid=$(sbatch --parsable --array=1-$n scripts/slurm_shards.sh keyholes $opts)
#   sbatch --dependency=afterok:$jid --export=ALL,SHARDS_MERGE=$n \
#          scripts/slurm_shards.sh keyholes $opts
#
# The slices go to $SHARDS_DIR (default PROGRAM-run/ at the project's root,
# which must be on a file system every node sees) as shard-K-of-N.txt, the
# merged output to $SHARDS_DIR/PROGRAM.txt.  Each file is written under a
# name of its own (.NAME.HOST.PID.part) and renamed when complete: a task
# that fails or is stopped (Slurm's SIGTERM) removes its .part file, and a
# task run twice at once cannot mix its rows with the other's.
#
# The array must be 1-N.  To rerun some tasks of an array of N, give N:
#   sbatch --array=3,7 --export=ALL,SHARDS_COUNT=16 scripts/slurm_shards.sh ...
# Each task uses the CPUs Slurm gives it (--cpus-per-task) as threads; the
# output does not depend on them.  Without Slurm the same script runs with
# SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT set by hand.
#SBATCH --job-name=shards
#SBATCH --cpus-per-task=4
#SBATCH --output=shards-%A_%a.log
set -euo pipefail

fail() { echo "slurm_shards.sh: $*" >&2; exit 1; }

program=${1:-}
case $program in
  keyholes | encounters | propagate) shift ;;
  *) fail "the first argument is the program: keyholes, encounters or propagate (got '${program}')" ;;
esac

# The project's root: given, or the folder of submission (the root or its
# build/), or, run by hand, the one above this script.
here=${SLURM_SUBMIT_DIR:-$PWD}
if [[ -n "${SHARDS_ROOT:-}" ]]; then
  root=$SHARDS_ROOT
elif [[ -x "$here/build/$program" ]]; then
  root=$here
elif [[ "$(basename "$here")" == build && -x "$here/$program" ]]; then
  root=$(dirname "$here")
elif [[ -z "${SLURM_JOB_ID:-}" && -x "$(dirname "${BASH_SOURCE[0]}")/../build/$program" ]]; then
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
else
  fail "no build/$program under $here: submit from the project's root or from build/, or set SHARDS_ROOT"
fi
[[ -x "$root/build/$program" ]] || fail "no program $root/build/$program"
dir=${SHARDS_DIR:-$root/$program-run}
threads=${SLURM_CPUS_PER_TASK:-0}
mkdir -p "$dir"
cd "$root/build"

# Writes the program's output to $dir/$1 through a file of this process's own.
part=
trap '[[ -z "$part" ]] || rm -f "$part"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
write() {
  local name=$1
  shift
  part="$dir/.$name.${HOSTNAME%%.*}.$$.part"
  "./$program" "$@" > "$part"
  mv -f "$part" "$dir/$name"
  part=
}

if [[ -n "${SHARDS_MERGE:-}" ]]; then
  n=$SHARDS_MERGE
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || fail "SHARDS_MERGE is the number of shards (got '$n')"
  files=()
  for ((k = 1; k <= n; k++)); do files+=("$dir/shard-$k-of-$n.txt"); done
  write "$program.txt" "$@" --threads "$threads" --merge "${files[@]}"
  exit 0
fi

k=${SLURM_ARRAY_TASK_ID:?run as a job array (sbatch --array=1-N), or set SHARDS_MERGE=N}
if [[ -n "${SHARDS_COUNT:-}" ]]; then
  n=$SHARDS_COUNT
else
  n=${SLURM_ARRAY_TASK_COUNT:?the size of the array}
  # An array of N tasks that is not 1-N (a rerun of some tasks) does not
  # tell the run's N.
  if [[ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 || "${SLURM_ARRAY_TASK_MAX:-$n}" != "$n" ]]; then
    fail "the array is ${SLURM_ARRAY_TASK_MIN}-${SLURM_ARRAY_TASK_MAX} with $n tasks, not 1-$n: give the run's number of shards as SHARDS_COUNT"
  fi
fi
write "shard-$k-of-$n.txt" "$@" --threads "$threads" --shard "$k/$n"
