#!/usr/bin/env bash
# scripts/slurm_shards.sh without Slurm, its array tasks and merge run by hand
# as Slurm runs them (the Slurm variables set, from the folder of submission):
# four tasks merged give one keyholes run byte for byte; a task or a merge
# that fails leaves neither its file nor a .part file; an array that is not
# 1-N is refused unless the run's N is given.  Arguments: the project's root,
# the build dir.
set -euo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A project root of the build's own programs (the script runs them in build/).
mkdir -p "$work/root"
ln -s "$build" "$work/root/build"
ln -s "$root/orbits" "$work/root/orbits"
ln -s "$root/thouseph" "$work/root/thouseph"
script=$root/scripts/slurm_shards.sh
opts=(--orbit ../orbits/apophis-jpl218.orbit --zeta-span 3 --zeta-offset -1243.2 --samples 7
      --return-before 2037-01-01)
run=$work/root/keyholes-run
export SLURM_CPUS_PER_TASK=2
task() {  # task K N [options]: array task K of 1-N submitted from $PWD
  local k=$1 n=$2
  shift 2
  SLURM_SUBMIT_DIR=$PWD SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_TASK_COUNT=$n \
    SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=$n bash "$script" keyholes "$@"
}
no_part_files() {
  if compgen -G "$run/.*.part" > /dev/null; then
    echo "left behind: $(ls -a "$run")"
    exit 1
  fi
}

# Submitted from the root (tasks 2 and 4) and from build/ (1 and 3).
cd "$work/root"
task 2 4 "${opts[@]}"
task 4 4 "${opts[@]}"
cd "$work/root/build"
task 1 4 "${opts[@]}"
task 3 4 "${opts[@]}"
cd "$work/root"
SLURM_SUBMIT_DIR=$PWD bash "$script" --merge 4 keyholes "${opts[@]}"
(cd "$build" && ./keyholes "${opts[@]}" --threads 1) > "$work/single.txt"
if ! cmp "$work/single.txt" "$run/keyholes.txt"; then
  diff "$work/single.txt" "$run/keyholes.txt" || true
  exit 1
fi
grep -q "2036-04-13" "$work/single.txt"
no_part_files
echo "four array tasks merged = the single run"

# A failing task (a bad option) exits with the program's status 1 and
# leaves no slice; the merge then misses it, fails and writes nothing.
rm -rf "$run"
for k in 1 2 4; do task $k 4 "${opts[@]}"; done
status=0
task 3 4 "${opts[@]}" --samples 2 2> "$work/err" || status=$?
[[ $status == 1 ]] || { echo "failing task: status $status"; cat "$work/err"; exit 1; }
[[ ! -e "$run/shard-3-of-4.txt" ]]
no_part_files
status=0
SLURM_SUBMIT_DIR=$PWD bash "$script" --merge 4 keyholes "${opts[@]}" 2> "$work/err" || status=$?
[[ $status != 0 ]] || { echo "merge without shard 3 succeeded"; exit 1; }
[[ ! -e "$run/keyholes.txt" ]]
no_part_files
echo "failing task: status 1, no slice; the merge fails (status $status) and writes nothing"

# A task stopped by Slurm (SIGTERM to the job's processes) leaves no .part.
# Its scan is made long (the run's own task takes some 50 ms, less than the
# poll below may need to see it write).
long_opts=(--orbit ../orbits/apophis-jpl218.orbit --zeta-span 3 --zeta-offset -1243.2 --samples 701
           --return-before 2037-01-01)
SLURM_SUBMIT_DIR=$PWD SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=4 \
  setsid bash "$script" keyholes "${long_opts[@]}" &
pid=$!
for ((i = 0; i < 200; i++)); do  # at most 10 s for the task to start writing
  compgen -G "$run/.*.part" > /dev/null && break
  sleep 0.05
done
compgen -G "$run/.*.part" > /dev/null || { echo "the task never wrote"; exit 1; }
kill -TERM -- -"$pid"
status=0
wait "$pid" || status=$?
[[ $status != 0 ]]
[[ ! -e "$run/shard-3-of-4.txt" ]]
no_part_files
echo "stopped task: status $status, no slice, no .part"

# A rerun of task 3 alone must be told N; with it, the merge is complete.
status=0
SLURM_SUBMIT_DIR=$PWD SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=3 \
  SLURM_ARRAY_TASK_MAX=3 bash "$script" keyholes "${opts[@]}" 2> "$work/err" || status=$?
[[ $status == 1 ]] && grep -q -- --shards "$work/err" || { echo "rerun without N: $status"; exit 1; }
SLURM_SUBMIT_DIR=$PWD SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=3 \
  SLURM_ARRAY_TASK_MAX=3 bash "$script" --shards 4 keyholes "${opts[@]}"
SLURM_SUBMIT_DIR=$PWD bash "$script" --merge 4 keyholes "${opts[@]}"
cmp "$work/single.txt" "$run/keyholes.txt"
no_part_files
echo "task 3 rerun alone with --shards 4: merged = the single run"

# Task 2 run twice at once (a retry started while the first, thought lost,
# still runs), both writing into the same folder: each writes a file of its
# own, and whichever is renamed last, the slice is whole.
rm -f "$run/shard-2-of-4.txt" "$run/keyholes.txt"
task 2 4 "${opts[@]}" &
first=$!
task 2 4 "${opts[@]}"
wait "$first"
SLURM_SUBMIT_DIR=$PWD bash "$script" --merge 4 keyholes "${opts[@]}"
cmp "$work/single.txt" "$run/keyholes.txt"
no_part_files
echo "task 2 run twice at once: merged = the single run"
