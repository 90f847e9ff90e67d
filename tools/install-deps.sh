#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. As root it runs apt-get; otherwise
# it prints the exact command and stops.
set -euo pipefail

packages=(
  cmake ninja-build g++ make python3
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  libunicorn-dev libcli11-dev libncurses-dev libpng-dev
  clang-format gnuplot-nox tmux stlink-tools imagemagick gdb-multiarch
  sigrok-cli gtkwave
  xfonts-base
  emscripten nodejs chromium
  clang libclang-rt-dev
)
# Debian's nodejs comes without npm; NodeSource's brings its own (and conflicts with Debian's).
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
