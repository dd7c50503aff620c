#!/usr/bin/env bash
# Executes a notebook with jupyter nbconvert into a temporary directory, so
# that it cannot rot and the tracked file is never rewritten; fails when a
# cell raises.
set -euo pipefail
notebook=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
PYDEVD_DISABLE_FILE_VALIDATION=1 jupyter nbconvert --to notebook --execute --ExecutePreprocessor.timeout=600 \
  --output-dir "$out" "$notebook"
