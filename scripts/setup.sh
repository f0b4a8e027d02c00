#!/usr/bin/env bash
# Makes a fresh Debian 12 machine ready to build and test every part of the project.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

packages=(
  # native build, tests, benchmarks, fuzzers
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm
  zlib1g-dev
  # peer libraries the benchmarks and the reference decoders use
  libpng-dev libspng-dev libstb-dev libdeflate-dev libgif-dev libpixman-1-dev
  # Windows builds and running them
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine64
  # desktop runs and screenshots
  xvfb xdotool x11-apps x11-utils x11-xkb-utils imagemagick fonts-wqy-microhei procps
  # payload packing (npm comes with the machine's Node.js; Debian's own npm is taken only without one)
  7zip
)

missing=()
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: every package is present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
