#!/usr/bin/env bash
# Installs every package the build, the tests and the demo need on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libyaml-cpp-dev libcpp-httplib-dev libssl-dev openssl libzip-dev libpcre2-dev
  python3 python3-pytest python3-numpy python3-matplotlib python3-pandas
)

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
