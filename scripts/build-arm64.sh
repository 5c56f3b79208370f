#!/usr/bin/env bash
# Cross-builds the network interpreter, its embedded networks and their tests
# for Linux ARM64 (the portable path: no x86 kernels) into build-arm64/, and
# runs the tests under qemu-user with the target's libraries from
# /usr/aarch64-linux-gnu. The bit checksums are the ones x86-64 writes.
#   scripts/build-arm64.sh            build and test
#   scripts/build-arm64.sh --no-test  build only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-arm64
run_tests=1
[[ "${1:-}" == "--no-test" ]] && run_tests=0

packages=(cmake ninja-build g++-aarch64-linux-gnu googletest libstb-dev)
((run_tests)) && packages+=(qemu-user)
bash scripts/install-deps.sh "${packages[@]}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DQELFX_NN_ONLY=ON -DQELFX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2

if ((run_tests)); then
  ctest --test-dir "$build" --output-on-failure -j2
fi
