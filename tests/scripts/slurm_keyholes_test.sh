#!/usr/bin/env bash
# scripts/slurm_keyholes.sh without Slurm: four array tasks and the merge
# step, run by hand as Slurm would run them, must give the table of a single
# keyholes run byte for byte.  Arguments: the project's root, the build dir.
set -euo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The build's own programs: the script runs ./keyholes in $KEYHOLES_ROOT/build.
mkdir -p "$work/root"
ln -s "$build" "$work/root/build"
ln -s "$root/orbits" "$work/root/orbits"
ln -s "$root/thouseph" "$work/root/thouseph"
opts=(--orbit ../orbits/apophis-jpl218.orbit --zeta-span 3 --zeta-offset -1243.2 --samples 7
      --return-before 2037-01-01)
export KEYHOLES_ROOT=$work/root KEYHOLES_DIR=$work/run SLURM_CPUS_PER_TASK=2
for k in 2 4 1 3; do
  SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_TASK_COUNT=4 bash "$root/scripts/slurm_keyholes.sh" "${opts[@]}"
done
KEYHOLES_MERGE=4 bash "$root/scripts/slurm_keyholes.sh" "${opts[@]}"
(cd "$build" && ./keyholes "${opts[@]}" --threads 1) > "$work/single.txt"
if ! cmp "$work/single.txt" "$work/run/keyholes.txt"; then
  diff "$work/single.txt" "$work/run/keyholes.txt" || true
  exit 1
fi
grep -q "2036-04-13" "$work/single.txt"
echo "four array tasks merged = the single run"
