#!/usr/bin/env bash
# Builds and tests the tree the ways CI does, each in its own build folder:
#   release     build/          every test
#   asan-ubsan  build-asan/     every test, under AddressSanitizer and
#                               UndefinedBehaviorSanitizer (a debug build, so
#                               the GL state check runs after every host call)
#   portable    build-portable/ the interpreter tests without x86 kernels
#   tsan        build-tsan/     the tests of code with threads (the subject
#                               stage and its worker, the log channel) under
#                               ThreadSanitizer
# With arguments, only the named configurations run (e.g. `test.sh release`).
# CMAKE_BUILD_PARALLEL_LEVEL limits parallel build jobs; CTEST_PARALLEL_LEVEL
# parallel tests (2 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

configs=("$@")
((${#configs[@]})) || configs=(release asan-ubsan portable tsan)
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-2}"

# The sanitizers' settings live in the asan-ubsan presets (the build runs the
# test programs too, to list their tests); LeakSanitizer skips only Mesa's and
# LLVM's process-lifetime allocations (tests/support/lsan.supp).
step() {
  local started=$SECONDS
  echo "== $*" >&2
  "$@"
  echo "== $((SECONDS - started)) s: $*" >&2
}

for config in "${configs[@]}"; do
  case "$config" in
    release | asan-ubsan | tsan)
      step cmake --preset "$config" >/dev/null
      step cmake --build --preset "$config"
      step ctest --preset "$config"
      ;;
    portable)
      step cmake --preset portable >/dev/null
      step cmake --build --preset portable
      step ctest --preset portable -L nn
      ;;
    *)
      echo "unknown configuration '$config' (release, asan-ubsan, portable, tsan)" >&2
      exit 2
      ;;
  esac
done
