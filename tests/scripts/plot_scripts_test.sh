#!/usr/bin/env bash
# sky.sh and plot_target_plane.sh: bad arguments refused before any work,
# the tracked pictures in docs/ left alone unless asked, the picture written
# where it was asked and no working file left behind.  Arguments: the
# project's root, the build dir.
set -uo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export APOPHIS_BUILD=$build TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
fail() { echo "FAILED: $*" >&2; exit 1; }

refused() {  # refused STATUS MESSAGE COMMAND...: the status, the message, nothing written
  local want=$1 message=$2
  shift 2
  local before
  before=$(ls -A "$root/out" 2>/dev/null; ls -A "$TMPDIR")
  "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq "$want" ] || fail "$* exited $status, not $want: $(cat "$work/err")"
  grep -q -- "$message" "$work/err" || fail "$*: no '$message' in: $(cat "$work/err")"
  [ "$before" = "$(ls -A "$root/out" 2>/dev/null; ls -A "$TMPDIR")" ] || fail "$* left files"
}
refused 1 "a site name" bash "$root/scripts/sky.sh" ../evil -9.14,38.72
refused 1 "a site name" bash "$root/scripts/sky.sh" a/b -9.14,38.72
refused 1 "a site name" bash "$root/scripts/sky.sh" .. -9.14,38.72
refused 1 "LON,LAT" bash "$root/scripts/sky.sh" lisbon lisbon
refused 1 "in pairs" bash "$root/scripts/sky.sh" lisbon
refused 1 "unknown option" bash "$root/scripts/sky.sh" --frobnicate
refused 1 "SPAN must be" env SPAN=abc bash "$root/scripts/plot_target_plane.sh" "$work/p.png"
refused 1 "SPAN must be" env SPAN=-5 bash "$root/scripts/plot_target_plane.sh" "$work/p.png"
refused 1 "SPAN must be" env SPAN='1;rm' bash "$root/scripts/plot_target_plane.sh" "$work/p.png"

# A run: into the directory asked for, docs/ untouched, nothing left in TMPDIR.
sums=$(cd "$root/docs" && md5sum ./*.png)
bash "$root/scripts/sky.sh" --out "$work/charts" cairo 31.24,30.04,23 2>"$work/err" ||
  fail "sky.sh: $(cat "$work/err")"
[ -s "$work/charts/sky-cairo.png" ] || fail "sky.sh wrote no $work/charts/sky-cairo.png"
SPAN=20 bash "$root/scripts/plot_target_plane.sh" "$work/plane.png" 2>"$work/err" ||
  fail "plot_target_plane.sh: $(cat "$work/err")"
[ -s "$work/plane.png" ] || fail "plot_target_plane.sh wrote no $work/plane.png"
[ "$sums" = "$(cd "$root/docs" && md5sum ./*.png)" ] || fail "a tracked picture in docs/ changed"
[ -z "$(ls -A "$TMPDIR")" ] || fail "working files left: $(ls -A "$TMPDIR")"
echo "the plot scripts refuse bad arguments, write where asked and clean up"
