#!/usr/bin/env bash
# Builds the network fuzzer with clang (libFuzzer, ASan, UBSan) in
# build-fuzz-nn/ and runs it from the committed corpus.
#   scripts/fuzz-nn.sh -t SECONDS    run for that long (default 60)
#   scripts/fuzz-nn.sh -r RUNS       run that many inputs
# Further arguments go to libFuzzer. New inputs collect in
# build-fuzz-nn/nn-corpus; a crash is written to build-fuzz-nn/nn-artifacts and
# fails the script: copy it into fuzz/nn/corpus/ (it then replays in ctest
# as nn_fuzz_corpus) and fix the fault.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=60)
while getopts "t:r:" opt; do
  case "$opt" in
    t) limit=(-max_total_time="$OPTARG") ;;
    r) limit=(-runs="$OPTARG") ;;
    *) echo "usage: $0 [-t seconds | -r runs] [libFuzzer args...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

cmake -S . -B build-fuzz-nn -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQELFX_FUZZ=ON -DQELFX_BUILD_TESTS=OFF -DQELFX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz-nn --target nn_fuzzer

mkdir -p build-fuzz-nn/nn-corpus build-fuzz-nn/nn-artifacts
build-fuzz-nn/fuzz/nn/nn_fuzzer "${limit[@]}" -max_len=4096 \
  -artifact_prefix=build-fuzz-nn/nn-artifacts/ "$@" build-fuzz-nn/nn-corpus fuzz/nn/corpus
