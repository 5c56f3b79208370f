#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when
# any of them is missing. Run as root on Debian 12 (without root it only
# checks, and names what is missing). Waits for another apt or dpkg run to
# finish instead of failing on its lock.
#   scripts/install-deps.sh               the project's packages
#   scripts/install-deps.sh PACKAGE...    these instead (the cross builds)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libpng-dev libstb-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg
  # clang builds of the kernels and the libFuzzer fuzzers
  clang libclang-rt-14-dev
  # the interpreter's benchmark against XNNPACK (a benchmark dependency only)
  libxnnpack-dev libpthreadpool-dev libcpuinfo-dev
)

(($#)) && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})) && ((EUID != 0)); then
  # apt would only fail on its lock files.
  echo "install-deps.sh: missing Debian packages: ${missing[*]}" >&2
  echo "Installing them needs root: run this again as root (e.g. with sudo), or have" >&2
  echo "them installed with: apt-get install ${missing[*]}" >&2
  exit 1
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  lock_wait=(-o DPkg::Lock::Timeout=900)
  apt-get "${lock_wait[@]}" update -qq
  apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
