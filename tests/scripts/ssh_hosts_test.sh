#!/usr/bin/env bash
# GNU parallel across hosts as the README runs it (--sshlogin, --wd, the
# slices brought back with --results): two hosts, each a network namespace
# with an sshd of the test's own (keys made for the test), joined to a third,
# the head, by veth pairs on 10.99.42.0/24; the build is at the same path on
# every host (the namespaces share the file systems, but for each host's
# own home folder).  The merged slices must
# be the single run byte for byte:
#   - a keyhole scan and a clone run over both hosts;
#   - a run where a host dies while one of its shards runs (every process on
#     it killed): the shard is rerun on the other host (--retries);
#   - a run where a host hangs (its shard stopped): the shard is timed out
#     and run again on the other host, then the hung one goes on, and a
#     shard run twice leaves the merge as it was.
# Arguments: the project's root, the build dir.
set -euo pipefail
root=$1
build=$2
source "$(dirname "${BASH_SOURCE[0]}")/cluster_lib.sh"
require_root_and ip nsenter unshare mount sshd ssh ssh-keygen parallel perl

head=${tag}head
add_namespace "$head"
mkdir -m 700 "$work/ssh"
mkdir -m 755 -p "$work/run" /run/sshd  # /run/sshd: sshd's privilege separation
cfg=$work/ssh/config
cat > "$cfg" << EOF
Host *
  User root
  IdentityFile $work/ssh/id
  IdentitiesOnly yes
  UserKnownHostsFile $work/ssh/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 5
  ServerAliveInterval 2
  ServerAliveCountMax 2
EOF
ssh-keygen -q -t ed25519 -N '' -C apophis-test -f "$work/ssh/id"
cp "$work/ssh/id.pub" "$work/ssh/authorized_keys"

# sshd of host I, in its network namespace and with a home of its own: a
# mount namespace where /root is $work/home-hI, as a host has its own disk,
# so that a session's shell start-up files are not this machine's root's
# (and a host killed mid-session leaves nothing behind in them).
start_sshd() {
  start_daemon "$work/sshd-h$1.log" unshare --mount --propagation private \
    sh -c 'mount --bind "$1" /root && exec nsenter --net="$2" /usr/sbin/sshd -D -e -f "$3"' \
    sh "$work/home-h$1" "/run/netns/${tag}h$1" "$work/ssh/sshd-h$1.conf"
}

# Host i: namespace ${tag}hI, 10.99.42.(4i+2), the head's end 10.99.42.(4i+1).
hosts=()
for i in 1 2; do
  ns=${tag}h$i
  add_namespace "$ns"
  ip -n "$head" link add "to-h$i" type veth peer name eth0 netns "$ns"
  ip -n "$head" addr add "$NET.$((4 * i + 1))/30" dev "to-h$i"
  ip -n "$ns" addr add "$NET.$((4 * i + 2))/30" dev eth0
  ip -n "$head" link set "to-h$i" up
  ip -n "$ns" link set eth0 up
  ssh-keygen -q -t ed25519 -N '' -C "h$i" -f "$work/ssh/host-h$i"
  cat > "$work/ssh/sshd-h$i.conf" << EOF
ListenAddress $NET.$((4 * i + 2))
Port 22
HostKey $work/ssh/host-h$i
PidFile $work/run/sshd-h$i.pid
AuthorizedKeysFile $work/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
EOF
  mkdir -m 700 "$work/home-h$i"
  start_sshd "$i"
  printf 'Host h%d\n  HostName %s\n' "$i" "$NET.$((4 * i + 2))" >> "$cfg"
  echo "h$i,$NET.$((4 * i + 2)) $(cat "$work/ssh/host-h$i.pub")" >> "$work/ssh/known_hosts"
  hosts+=("h$i")
done
on_head() { in_namespace "$head" "$@"; }
export PARALLEL_SSH="ssh -F $cfg" PARALLEL_HOME=$work/parallel
for h in "${hosts[@]}"; do
  up() { on_head ssh -F "$cfg" "$1" true; }
  if ! wait_for 20 "sshd on $h" up "$h"; then
    cat "$work"/sshd-*.log >&2
    die "no ssh to $h"
  fi
  [[ "$(on_head ssh -F "$cfg" "$h" readlink -f "$build/keyholes")" == "$(readlink -f "$build/keyholes")" ]] ||
    die "the build is not at the same path on $h"
  on_head ssh -F "$cfg" "$h" test ! -e /root/.bashrc || die "$h has this machine's home, not its own"
done
echo "hosts ${hosts[*]} up, reached over ssh from the head"

cd "$work"
# PROGRAM N PARALLEL-OPTIONS... -- OPTIONS...: N shards over both hosts into
# $work/PROGRAM/shard-K.txt, then the merge and the single run compared.
run_and_check() {
  local program=$1 n=$2 popts=() opts
  shift 2
  while [[ $1 != -- ]]; do popts+=("$1"); shift; done
  shift
  opts=$*
  rm -rf "$work/$program"
  seq 1 "$n" | on_head parallel -S 2/h1,2/h2 --wd "$build" "${popts[@]}" \
    --joblog "$work/$program.joblog" --results "$work/$program/shard-{}.txt" \
    "./$program $opts --threads 1 --shard {}/$n" > /dev/null ||
    { cat "$work/$program.joblog" >&2; die "$program: parallel failed"; }
  local files=()
  for ((k = 1; k <= n; k++)); do files+=("$work/$program/shard-$k.txt"); done
  (cd "$build" && "./$program" "$@" --merge "${files[@]}") > "$work/$program.merged" ||
    { cat "$work/$program.joblog" >&2; die "$program: the merge refused the slices"; }
  (cd "$build" && "./$program" "$@" --threads 1) > "$work/$program.single"
  same_bytes "$work/$program.single" "$work/$program.merged" "$program: merged slices != the single run"
  # Which hosts ran the shards (the joblog's Host column).
  awk 'NR > 1 { print $2 }' "$work/$program.joblog" | sort -u | paste -sd' '
}

keyholes=(--orbit ../orbits/apophis-jpl218.orbit --zeta-span 3 --zeta-offset -1243.2 --samples 7
          --return-before 2037-01-01)
ran=$(run_and_check keyholes 4 -- "${keyholes[@]}")
[[ $ran == "h1 h2" ]] || die "keyholes: shards ran on '$ran', not on both hosts"
grep -q 2036-04-13 "$work/keyholes.merged"
echo "keyholes: 4 shards on $ran merged = the single run"

clones=(--orbit ../orbits/apophis-jpl218.orbit --from 2029-01-01 --to 2030-01-01 --clones 9
        --clone-span 2000 --format csv)
ran=$(run_and_check encounters 4 -- "${clones[@]}")
[[ $ran == "h1 h2" ]] || die "encounters: shards ran on '$ran', not on both hosts"
echo "encounters --clones 9: 4 shards on $ran merged = the single run"

# The process id of a keyholes shard running on host NS, if any.
shard_on() {
  local pid
  for pid in $(ip netns pids "$1"); do
    [[ "$(cat "/proc/$pid/comm" 2> /dev/null)" == keyholes ]] && { echo "$pid"; return 0; }
  done
  return 1
}
# A scan whose shards take about two seconds each (301 samples, 4 shards), so
# that a host can be struck while one runs.
long=(--orbit ../orbits/apophis-jpl218.orbit --zeta-span 3 --zeta-offset -1243.2 --samples 301
      --return-before 2037-01-01)

# The shard K/N that process PID runs (its --shard argument).
shard_of() { tr '\0' '\n' < "/proc/$1/cmdline" | grep -A1 -x -- --shard | tail -n 1; }
# Whether the joblog shows shard K/N ended well on host H (the joblog keeps
# a job's last attempt).
ended_well_on() {
  awk -v s="$1" -v h="$2" 'NR > 1 && $NF == s && $2 == h && $7 == 0 && $8 == 0 { f = 1 } END { exit !f }' \
    "$work/keyholes.joblog"
}

# h1 dies while it runs a shard: its sshd and every process on it killed.
(
  wait_for 60 "a shard running on h1" shard_on "${tag}h1" || exit 1
  pid=$(shard_on "${tag}h1")
  shard_of "$pid" > "$work/struck"
  for pid in $(ip netns pids "${tag}h1"); do kill -KILL "$pid" 2> /dev/null || true; done
) &
striker=$!
ran=$(run_and_check keyholes 4 --retries 2 -- "${long[@]}")
wait "$striker" || die "h1 was not struck"
struck=$(cat "$work/struck")
ended_well_on "$struck" h2 || die "shard $struck, struck on h1, not rerun on h2: $(cat "$work/keyholes.joblog")"
echo "h1 died while it ran shard $struck: the shard was rerun on h2 and the merge = the single run"

# Bring h1 back (a new sshd) for the last case.
start_sshd 1
wait_for 20 "sshd on h1 again" on_head ssh -F "$cfg" h1 true || die "no ssh to h1"

# h1 hangs: its shard stopped (SIGSTOP) until parallel's --timeout kills the
# attempt and runs the shard again on h2; then the hung shard goes on.
(
  wait_for 60 "a shard running on h1" shard_on "${tag}h1" || exit 1
  pid=$(shard_on "${tag}h1")
  kill -STOP "$pid"
  shard_of "$pid" > "$work/struck"
  echo "$pid" > "$work/hung.pid"
) &
striker=$!
ran=$(run_and_check keyholes 4 --retries 2 --timeout 10 -- "${long[@]}")
wait "$striker" || die "h1's shard was not stopped"
struck=$(cat "$work/struck")
ended_well_on "$struck" h2 || die "shard $struck, hung on h1, not run again on h2: $(cat "$work/keyholes.joblog")"
cp "$work/keyholes.merged" "$work/keyholes.first"
# The hung attempt goes on (or ends, its ssh gone): the slices and the merge
# stay as they were.
kill -CONT "$(cat "$work/hung.pid")" 2> /dev/null || true
sleep 1
files=("$work"/keyholes/shard-?.txt)
(cd "$build" && ./keyholes "${long[@]}" --merge "${files[@]}") > "$work/keyholes.again"
same_bytes "$work/keyholes.first" "$work/keyholes.again" "the merge changed after the hung shard went on"
echo "h1 hung in shard $struck: it timed out, ran again on h2, and the merge = the single run"
