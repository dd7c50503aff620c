#!/usr/bin/env bash
# Executes a notebook with jupyter nbconvert into a temporary directory, so
# that it cannot rot and the tracked file is never rewritten; fails when a
# cell raises.
set -euo pipefail
notebook=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
jupyter nbconvert --to notebook --execute --ExecutePreprocessor.timeout=600 \
  --output-dir "$out" "$notebook"
