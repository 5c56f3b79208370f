#!/usr/bin/env bash
# Runs fxhost's fuzzers: its own parsers, and plugMain of the built
# QELFX_Solarize module (or the module in QELFX_FUZZ_MODULE) under address and
# undefined-behaviour sanitizers. The whole tree is built with clang,
# instrumented, in build-fuzz/, so coverage reaches into the module.
#
#   bash scripts/fuzz-host.sh [SECONDS_PER_FUZZER]   (default 300; 0 = until Ctrl-C)
#
# The seed corpora in fuzz/host/corpus/ are read, never written: new inputs
# go to build-fuzz/corpus/, findings to build-fuzz/findings/ (the script then
# exits non-zero).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
build=build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -shared-libsan"
# The module links with --no-undefined: the sanitizer runtime is shared.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELFX_FUZZ=ON \
  -DQELFX_BUILD_TESTS=OFF -DQELFX_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-shared-libsan -DCMAKE_MODULE_LINKER_FLAGS=-shared-libsan -DCMAKE_SHARED_LINKER_FLAGS=-shared-libsan >/dev/null
cmake --build "$build" -j2 --target fxhost_parser_fuzzer fxhost_plugmain_fuzzer

export LD_LIBRARY_PATH="$(clang -print-resource-dir)/lib/linux${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/host/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for fuzzer in parser plugmain; do
  mkdir -p "$build/corpus/$fuzzer" "$build/findings/$fuzzer"
  echo "== fxhost_${fuzzer}_fuzzer for ${seconds}s"
  "$build/fuzz/host/fxhost_${fuzzer}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$fuzzer/" "$build/corpus/$fuzzer" "fuzz/host/corpus/$fuzzer" || status=1
done
if [ "$status" -ne 0 ]; then
  echo "findings in $build/findings/ (replay: $build/fuzz/host/fxhost_NAME_fuzzer FILE)" >&2
fi
exit "$status"
