#!/usr/bin/env bash
# install-deps.sh [--demo]: installs the Debian 12 packages the build, the
# tests and the demo need; with --demo only those of the demo (no clang, no
# test runners), which is most of a first run's time.
set -euo pipefail

demo_packages=(
  build-essential cmake ninja-build pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libyaml-cpp-dev libyaml-dev libcpp-httplib-dev libssl-dev openssl libzip-dev libpcre2-dev
  python3 python3-numpy python3-matplotlib python3-yaml
)
packages=("${demo_packages[@]}")
if [[ ${1:-} != --demo ]]; then
  packages+=(clang libclang-rt-dev ngspice yosys iverilog python3-pandas python3-pytest python3-pytest-xdist python3-distributed python3-dask python3-venv python3-pip python3-setuptools python3-wheel)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
