#!/usr/bin/env bash
# Stores the current output of the run as the reference that the tests
# compare against.  Only after a change that is meant to alter the output.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
mkdir -p "$root/tests/driver/golden"
(cd "$root/build" && ./close_approach) > "$root/tests/driver/golden/close_approach.out"
echo "stored $(wc -l < "$root/tests/driver/golden/close_approach.out") lines"
