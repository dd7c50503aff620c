#!/usr/bin/env bash
# scripts/slurm_shards.sh on a real Slurm of two nodes: munged, slurmctld and
# slurmd n1 in one network namespace of the test's own, slurmd n2 in another,
# joined by a veth pair on 10.99.42.0/24 (the ports are private to the
# namespaces), SlurmUser=root; the nodes share the file systems, as a
# cluster's nodes share the project's folder.  The README's commands submit
# a keyhole scan (a job array of four shards and the merge job depending on
# it) and a clone run; each merged output must be the single run's byte for
# byte.  A task with a bad option fails with the program's status, the
# merge job never runs (its dependency can no longer be met), and no output
# or .part file is left; task 3 rerun alone and a new merge, as the README
# says, complete the run.  A node that dies mid-task has its tasks requeued
# on the other node, and the merge is still the single run's.
# Arguments: the project's root, the build dir.
set -euo pipefail
root=$1
build=$2
source "$(dirname "${BASH_SOURCE[0]}")/cluster_lib.sh"
require_root_and ip nsenter munged mungekey slurmctld slurmd sbatch sinfo scontrol squeue scancel

n1=${tag}n1
n2=${tag}n2
add_namespace "$n1"
add_namespace "$n2"
ip -n "$n1" link add sl0 type veth peer name sl0 netns "$n2"
ip -n "$n1" addr add "$NET.1/24" dev sl0
ip -n "$n2" addr add "$NET.2/24" dev sl0
ip -n "$n1" link set sl0 up
ip -n "$n2" link set sl0 up
# The client commands run on n1, the controller's node.
in_ns() { in_namespace "$n1" "$@"; }

# munge: a key of the test's own, its socket in $work/run (a Unix socket,
# reached from both namespaces).
mkdir -m 700 "$work/munge"
mkdir -m 755 "$work/run"
mungekey --create --keyfile="$work/munge/munge.key"
start_daemon "$work/munged.log" nsenter --net="/run/netns/$n1" munged --foreground --key-file="$work/munge/munge.key" \
  --socket="$work/run/munge.sock" --pid-file="$work/run/munged.pid" \
  --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed"
wait_for 10 "munged's socket" test -S "$work/run/munge.sock" || die "munged did not start"

# Two nodes of 4 CPUs each (whatever the machine has), one partition.
mkdir -p "$work/slurm/state" "$work/slurm/spool/n1" "$work/slurm/spool/n2"
host=$(hostname -s)
cat > "$work/slurm/slurm.conf" << EOF
ClusterName=apophis-test
SlurmctldHost=$host($NET.1)
SlurmctldPort=6817
SlurmdPort=6818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/run/munge.sock
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool/%n
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd-%n.pid
SlurmctldLogFile=$work/slurm/slurmctld.log
SlurmdLogFile=$work/slurm/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=600
SlurmdTimeout=5
NodeName=n1 NodeAddr=$NET.1 CPUs=4 RealMemory=1000 State=UNKNOWN
NodeName=n2 NodeAddr=$NET.2 CPUs=4 RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=n1,n2 Default=YES MaxTime=10 State=UP
EOF
export SLURM_CONF=$work/slurm/slurm.conf
start_daemon "$work/slurmctld.out" nsenter --net="/run/netns/$n1" slurmctld -D -i -f "$SLURM_CONF"
start_daemon "$work/slurmd-n1.out" nsenter --net="/run/netns/$n1" slurmd -D -N n1 -f "$SLURM_CONF"
start_daemon "$work/slurmd-n2.out" nsenter --net="/run/netns/$n2" slurmd -D -N n2 -f "$SLURM_CONF"
nodes_idle() { [[ "$(in_ns sinfo -h -N -o '%N %T' | sort | paste -sd' ')" == "n1 idle n2 idle" ]]; }
if ! wait_for 60 "the nodes n1 and n2 idle" nodes_idle; then
  tail -n 5 "$work"/slurm*.out >&2 || true
  die "the Slurm daemons did not start"
fi
echo "slurmctld up, slurmd n1 and n2 up in namespaces $n1 and $n2"

# The state of a job (or of each task of an array: scontrol shows one record
# a task), as "JobId=... JobState=... ExitCode=..." lines.
job_states() {
  in_ns scontrol -o show job "$1" | awk '{
    s = ""
    for (i = 1; i <= NF; i++) if ($i ~ /^(JobId|ArrayTaskId|JobState|Reason|Restarts|ExitCode|NodeList)=/) s = s " " $i
    print substr(s, 2) }'
}
# Waits (bounded) until no job of the test is pending or running.
all_ended() { [[ -z "$(in_ns squeue -h -t PD,R,CG -o %i)" ]]; }
wait_all_ended() {
  if ! wait_for "$1" "the jobs to end" all_ended; then
    in_ns squeue >&2 || true
    die "jobs still queued after $1 s"
  fi
}

make_root "$root" "$build"
cd "$work/root"  # the README submits from the project's root
no_part_files() {
  ! compgen -G "$1/.*.part" > /dev/null || die "left behind in $1: $(ls -a "$1")"
}

# As the README: n tasks, then the merge with its dependency.
submit_run() {  # submit_run PROGRAM N OPTIONS...; sets jid and mid
  local program=$1 n=$2
  shift 2
  jid=$(in_ns sbatch --parsable --array=1-"$n" scripts/slurm_shards.sh "$program" "$@")
  mid=$(in_ns sbatch --parsable --dependency=afterok:"$jid" scripts/slurm_shards.sh --merge "$n" "$program" "$@")
}
check_run() {  # check_run PROGRAM OPTIONS...: the merged output = one run
  local program=$1
  shift
  wait_all_ended 180
  if [[ ! -s "$program-run/$program.txt" ]]; then
    job_states "$jid" >&2
    job_states "$mid" >&2
    cat shards-*.log >&2 || true
    die "$program: no merged output"
  fi
  job_states "$mid" | grep -q 'JobState=COMPLETED Reason=None .*ExitCode=0:0' || die "$program: merge job $(job_states "$mid")"
  (cd build && "./$program" "$@" --threads 1) > "$work/single-$program.txt"
  same_bytes "$work/single-$program.txt" "$program-run/$program.txt" "$program: merged output != the single run"
  no_part_files "$program-run"
  # The nodes that ran the array's tasks.
  job_states "$jid" | grep -o 'NodeList=[a-z0-9]*' | sort -u | sed 's/NodeList=//' | paste -sd' '
}

keyholes=(--orbit ../orbits/apophis-jpl218.orbit --zeta-span 3 --zeta-offset -1243.2 --samples 7
          --return-before 2037-01-01)
submit_run keyholes 4 "${keyholes[@]}"
nodes=$(check_run keyholes "${keyholes[@]}")
[[ $nodes == "n1 n2" ]] || die "keyholes: the tasks ran on '$nodes', not on both nodes"
grep -q 2036-04-13 keyholes-run/keyholes.txt || die "keyholes: the 2036 keyhole is missing"
echo "keyholes: array $jid of 4 tasks on $nodes and merge job $mid = the single run"

clones=(--orbit ../orbits/apophis-jpl218.orbit --from 2029-01-01 --to 2030-01-01 --clones 9
        --clone-span 2000 --format csv)
submit_run encounters 3 "${clones[@]}"
nodes=$(check_run encounters "${clones[@]}")
echo "encounters --clones 9: array $jid of 3 tasks on $nodes and merge job $mid = the single run"

# A bad option in task 3 of 4: the rest of the array as the README, task 3
# submitted apart with its own options (and the run's N), the merge job
# depending on both.
rm -rf keyholes-run
jid=$(in_ns sbatch --parsable --array=1,2,4 scripts/slurm_shards.sh --shards 4 keyholes "${keyholes[@]}")
bad=$(in_ns sbatch --parsable --array=3 scripts/slurm_shards.sh --shards 4 keyholes "${keyholes[@]}" --samples 2)
mid=$(in_ns sbatch --parsable --dependency=afterok:"$jid":"$bad" scripts/slurm_shards.sh --merge 4 keyholes "${keyholes[@]}")
never() { job_states "$mid" | grep -q 'Reason=DependencyNeverSatisfied'; }
tasks_ended() { [[ -z "$(in_ns squeue -h -t PD,R,CG -o %i | grep -v "^$mid\$")" ]]; }
wait_for 120 "the array tasks to end" tasks_ended || die "timed out"
wait_for 30 "the merge job to be held for good" never || die "timed out"
job_states "$jid"
job_states "$bad"
job_states "$mid"
job_states "$bad" | grep -q 'ArrayTaskId=3 JobState=FAILED Reason=NonZeroExitCode .*ExitCode=1:0' ||
  die "task 3 not reported as failed with status 1"
[[ $(job_states "$jid" | grep -c 'JobState=COMPLETED Reason=None .*ExitCode=0:0') == 3 ]] ||
  die "tasks 1, 2 and 4 not all completed"
grep -q -- '--samples' shards-"${bad}"_3.log || die "task 3's log does not name the bad option"
in_ns scancel "$mid"
wait_all_ended 30
[[ ! -e keyholes-run/keyholes.txt && ! -e keyholes-run/shard-3-of-4.txt ]] || die "output left: $(ls keyholes-run)"
no_part_files keyholes-run
echo "a bad option in task 3: it failed with status 1, the merge job was never run, no output"
# The README's recovery: task 3 again, alone, and the merge again.
bad=$(in_ns sbatch --parsable --array=3 scripts/slurm_shards.sh --shards 4 keyholes "${keyholes[@]}")
mid=$(in_ns sbatch --parsable --dependency=afterok:"$bad" scripts/slurm_shards.sh --merge 4 keyholes "${keyholes[@]}")
jid=$bad
check_run keyholes "${keyholes[@]}" > /dev/null
echo "task 3 rerun alone (job $bad) and merged again (job $mid) = the single run"

all_daemons_alive || die "a Slurm daemon stopped during the test"

# Node n2 dies while it runs tasks (its slurmd, slurmstepd and the tasks
# killed): the controller finds the node down, requeues its tasks, which run
# again on n1, and the merge job, waiting on the array, merges a complete
# run.  (Slurm holds a requeued task two minutes; the test releases them.)
rm -rf keyholes-run
long=(--orbit ../orbits/apophis-jpl218.orbit --zeta-span 3 --zeta-offset -1243.2 --samples 401
      --return-before 2037-01-01)
task_on_n2() {
  local pid
  for pid in $(ip netns pids "$n2"); do
    [[ "$(cat "/proc/$pid/comm" 2> /dev/null)" == keyholes ]] && return 0
  done
  return 1
}
# One CPU a task: four tasks on each node at once.
jid=$(in_ns sbatch --parsable -c 1 --array=1-8 scripts/slurm_shards.sh keyholes "${long[@]}")
mid=$(in_ns sbatch --parsable --dependency=afterok:"$jid" scripts/slurm_shards.sh --merge 8 keyholes "${long[@]}")
wait_for 60 "a task running on n2" task_on_n2 || die "timed out"
for pid in $(ip netns pids "$n2"); do kill -KILL "$pid" 2> /dev/null || true; done
requeued() { job_states "$jid" | grep -q 'Restarts=1'; }
wait_for 90 "the tasks of the dead node requeued" requeued || die "timed out"
for t in $(in_ns squeue -h -t PD -r -j "$jid" -o %i); do in_ns scontrol update JobId="$t" StartTime=now; done
wait_all_ended 120
job_states "$jid"
[[ $(job_states "$jid" | grep -c 'JobState=COMPLETED Reason=None .*ExitCode=0:0 NodeList=n1') == 8 ]] ||
  die "not every task completed on n1"
job_states "$mid" | grep -q 'JobState=COMPLETED Reason=None .*ExitCode=0:0' || die "merge job $(job_states "$mid")"
(cd build && ./keyholes "${long[@]}" --threads 1) > "$work/single-long.txt"
same_bytes "$work/single-long.txt" keyholes-run/keyholes.txt "node failure: merged output != the single run"
echo "node n2 died mid-task: $(job_states "$jid" | grep -c 'Restarts=1') tasks requeued on n1, merge = the single run"
