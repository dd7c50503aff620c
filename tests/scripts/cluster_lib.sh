# Sourced by the tests that run the scale-out paths on real engines (a Slurm
# cluster, GNU parallel over ssh): a temporary folder, network namespaces and
# daemons of the test's own, each recorded when made and removed on exit
# (also after a failure), and waits bounded in time.
#
# A test that cannot run here (not root, no network namespaces, a missing
# engine) exits with SKIP (77, CTest's SKIP_RETURN_CODE) and says why.

shopt -s inherit_errexit  # set -e also within $(...)
SKIP=77
skip() {
  echo "SKIPPED: $*"
  exit "$SKIP"
}
die() {
  echo "FAILED: $*" >&2
  exit 1
}

# Needs root and the commands named; exits with SKIP otherwise.
require_root_and() {
  [[ "$(id -u)" == 0 ]] || skip "needs root (network namespaces and daemons of its own)"
  local c
  for c in "$@"; do
    command -v "$c" > /dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin command -v "$c" > /dev/null 2>&1 ||
      skip "no $c on this machine (bash scripts/setup.sh installs it)"
  done
  export PATH=$PATH:/usr/sbin:/sbin
}

# The test's folder, readable by all (munged wants its socket's folder open
# to all); what must stay private goes into folders of mode 700 within it.
work=$(mktemp -d "${TMPDIR:-/tmp}/apophis-cluster.XXXXXX")
chmod 755 "$work"
# Names of the namespaces: unique per run, so that runs may overlap.
tag=ap$$
daemons=()     # process ids of the daemons started, stopped in reverse order
namespaces=()  # network namespaces made

cleanup() {
  local status=$? i pid ns
  trap - EXIT
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    pid=${daemons[i]}
    kill -TERM "$pid" 2> /dev/null || continue
    for ((t = 0; t < 50; t++)); do  # 5 s to stop, then killed
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null || true
  done
  for ns in "${namespaces[@]}"; do
    # Anything still running in it (a shard started over ssh) goes first.
    for pid in $(ip netns pids "$ns" 2> /dev/null); do kill -KILL "$pid" 2> /dev/null || true; done
    ip netns delete "$ns" 2> /dev/null || true
  done
  if ((status != 0 && status != SKIP)) && [[ -n "${KEEP_LOGS_ON_FAILURE:-}" ]]; then
    echo "logs kept in $work"
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 141' PIPE

# Starts a daemon in the background (in the foreground of its own, so that
# its process id is the daemon's) and records it for the clean-up.
#   start_daemon LOG COMMAND...
start_daemon() {
  local log=$1
  shift
  "$@" > "$log" 2>&1 &
  daemons+=("$!")
  disown "$!"  # its end (killed with its host in a test) is no job report
}

# Whether a daemon started by start_daemon is still running.
all_daemons_alive() {
  local pid
  for pid in "${daemons[@]}"; do kill -0 "$pid" 2> /dev/null || return 1; done
}

# Polls COMMAND every 0.1 s until it succeeds (status 0) or SECONDS have
# passed (status 1, with a message).
#   wait_for SECONDS WHAT COMMAND...
wait_for() {
  local limit=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + limit))
  until "$@" > /dev/null 2>&1; do
    if ((SECONDS >= deadline)); then
      echo "$what: not within $limit s" >&2
      return 1
    fi
    sleep 0.1
  done
}

# A network namespace of the test's own with its loopback up.
#   add_namespace NAME
add_namespace() {
  ip netns add "$1" 2> /dev/null || skip "cannot make a network namespace (ip netns add)"
  namespaces+=("$1")
  ip -n "$1" link set lo up
}

# Runs a command in namespace NAME's network alone: unlike `ip netns exec`,
# nsenter keeps the file systems as they are (/sys/fs/cgroup for slurmd) and
# execs the command, so that a daemon's process id is the one started.
#   in_namespace NAME COMMAND...
in_namespace() {
  local ns=$1
  shift
  nsenter --net="/run/netns/$ns" "$@"
}

# The test's addresses: 10.99.42.0/24, private to its namespaces (no address
# of the host's is used or added).
NET=10.99.42

# A project root of the build's own programs, as a user has it, in $work/root.
#   make_root SOURCE_ROOT BUILD
make_root() {
  mkdir -p "$work/root"
  ln -s "$2" "$work/root/build"
  local d
  for d in orbits thouseph scripts; do ln -s "$1/$d" "$work/root/$d"; done
}

# Exits with a diff unless the two files are the same byte for byte.
same_bytes() {
  if ! cmp "$1" "$2"; then
    diff "$1" "$2" | head -20 || true
    die "$3"
  fi
}
