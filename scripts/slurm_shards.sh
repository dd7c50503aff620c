#!/usr/bin/env bash
# A keyhole scan or a clone run as a Slurm job array: task K of N runs
# `PROGRAM OPTIONS --shard K/N`, and a last job, started when every task has
# ended well, merges the N slices into the run's output (byte for byte what
# one process prints).  PROGRAM is keyholes, encounters or propagate.
#
#   scripts/slurm_shards.sh [--shards N] [--dir DIR] PROGRAM OPTIONS...   (a task)
#   scripts/slurm_shards.sh --merge N [--dir DIR] PROGRAM OPTIONS...      (the merge)
#
# Submit from the project's root (or from build/), the options as read from
# build/, where the programs run (their default paths are relative to it):
#
#   n=16
#   opts="--orbit ../orbits/apophis-jpl218.orbit --zeta-span 2000 --samples 801"
#   jid=$(sbatch --parsable --array=1-$n scripts/slurm_shards.sh keyholes $opts)
#   sbatch --dependency=afterok:$jid scripts/slurm_shards.sh --merge $n keyholes $opts
#
# (Arguments, not --export: `sbatch --export=ALL,VAR=...` makes slurmd load
# the user's login environment first, which can take minutes.)
#
# The slices go to DIR (default PROGRAM-run/ at the project's root, which
# must be on a file system every node sees) as shard-K-of-N.txt, the merged
# output to DIR/PROGRAM.txt.  Each file is written under a name of its own
# (.NAME.HOST.PID.part) and renamed when complete: a task that fails or is
# stopped (Slurm's SIGTERM) removes its .part file, and a task run twice at
# once cannot mix its rows with the other's.
#
# The array must be 1-N.  To rerun some tasks of an array of N, give N:
#   sbatch --array=3,7 scripts/slurm_shards.sh --shards 16 keyholes $opts
# Each task uses the CPUs Slurm gives it (--cpus-per-task) as threads; the
# output does not depend on them.  Without Slurm the same script runs with
# SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT set by hand.
#SBATCH --job-name=shards
#SBATCH --cpus-per-task=4
#SBATCH --output=shards-%A_%a.log
set -euo pipefail

fail() { echo "slurm_shards.sh: $*" >&2; exit 1; }
count() { [[ "$2" =~ ^[1-9][0-9]{0,6}$ ]] || fail "$1 takes the number of shards (got '$2')"; }

merge= shards= dir=
while (($#)); do
  case $1 in
    --merge) merge=${2:-}; count --merge "$merge"; shift 2 ;;
    --shards) shards=${2:-}; count --shards "$shards"; shift 2 ;;
    --dir) dir=${2:-}; [[ -n "$dir" ]] || fail "--dir takes a folder"; shift 2 ;;
    *) break ;;
  esac
done
program=${1:-}
case $program in
  keyholes | encounters | propagate) shift ;;
  *) fail "the program is keyholes, encounters or propagate (got '${program}')" ;;
esac

# The project's root: the folder of submission (the root or its build/),
# or, run by hand, the one above this script.
here=${SLURM_SUBMIT_DIR:-$PWD}
if [[ -x "$here/build/$program" ]]; then
  root=$here
elif [[ "$(basename "$here")" == build && -x "$here/$program" ]]; then
  root=$(dirname "$here")
elif [[ -z "${SLURM_JOB_ID:-}" && -x "$(dirname "${BASH_SOURCE[0]}")/../build/$program" ]]; then
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
else
  fail "no build/$program under $here: submit from the project's root or from build/"
fi
[[ -z "$dir" || "$dir" == /* ]] || dir=$here/$dir
dir=${dir:-$root/$program-run}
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

if [[ -n "$merge" ]]; then
  n=$merge
  files=()
  for ((k = 1; k <= n; k++)); do files+=("$dir/shard-$k-of-$n.txt"); done
  write "$program.txt" "$@" --threads "$threads" --merge "${files[@]}"
  exit 0
fi

k=${SLURM_ARRAY_TASK_ID:?run as a job array (sbatch --array=1-N), or with --merge N}
if [[ -n "$shards" ]]; then
  n=$shards
else
  n=${SLURM_ARRAY_TASK_COUNT:?the size of the array}
  # An array of N tasks that is not 1-N (a rerun of some tasks) does not
  # tell the run's N.
  if [[ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 || "${SLURM_ARRAY_TASK_MAX:-$n}" != "$n" ]]; then
    fail "the array is ${SLURM_ARRAY_TASK_MIN}-${SLURM_ARRAY_TASK_MAX} with $n tasks, not 1-$n: give the run's number of shards (--shards N)"
  fi
fi
write "shard-$k-of-$n.txt" "$@" --threads "$threads" --shard "$k/$n"
