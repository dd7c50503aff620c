#!/usr/bin/env bash
# Installs what is missing (Debian packages), builds into build/ and makes the
# ephemeris file thouseph/ephtheo.dat from Debian's DE200 table if it is absent,
# and the self-describing thouseph/de405.eph and de200.eph likewise.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

packages=(g++ clang cmake make libgtest-dev libbenchmark-dev casacore-dev casacore-data-jpl-de200
          casacore-data-jpl-de405 liberfa-dev libcli11-dev nlohmann-json3-dev gnuplot-nox gmt gmt-gshhg-low ghostscript parallel valgrind
          time libmpfr-dev libgmp-dev libeigen3-dev slurm-wlm munge openssh-server iproute2
          pybind11-dev python3-numpy python3-pytest jupyter-nbconvert python3-matplotlib
          python3-ipykernel g++-aarch64-linux-gnu qemu-user libmpfr-dev:arm64 libgmp-dev:arm64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}"
    # MPFR and GMP for the ARM cross build come from Debian's arm64 archive.
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      dpkg --add-architecture arm64
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them first:  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" >/dev/null

if [ ! -s thouseph/ephtheo.dat ]; then
  echo "making thouseph/ephtheo.dat from the DE200 table"
  mkdir -p thouseph
  (cd build && ./tools/make_ephemeris)
fi
for de in 405 200; do
  if [ ! -s "thouseph/de$de.eph" ]; then
    echo "making thouseph/de$de.eph from the DE$de table"
    mkdir -p thouseph
    (cd build && ./tools/make_ephemeris --table "DE$de")
  fi
done
