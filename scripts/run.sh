#!/usr/bin/env bash
# Sets up (see setup.sh) and runs the program from build/, whose parent holds thouseph/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >&2
cd "$root/build"
exec ./close_approach
