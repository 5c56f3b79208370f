#!/usr/bin/env bash
# Builds and runs the fuzzers: fxhost's parsers, plugMain of every module and
# the network interpreter, all in one clang build with libFuzzer, ASan and
# UBSan in build-fuzz/ (the whole tree instrumented, so coverage reaches into
# the modules; the interpreter the modules run is built plain, and nn_fuzzer
# links an instrumented copy: see nn/CMakeLists.txt).
#
#   scripts/fuzz.sh build               configure and build the fuzzers only
#   scripts/fuzz.sh replay [NAME...]    every committed input once (the
#                                       corpus and every crash ever found)
#   scripts/fuzz.sh run SECONDS [NAME...]   a time-boxed run of each
#   scripts/fuzz.sh runs COUNT [NAME...]    COUNT executions of each (the long
#                                       runs; run them with nice -n 19, and
#                                       with QELFX_FUZZ_WORKERS=N to share
#                                       them out among N processes)
#   scripts/fuzz.sh merge [NAME...]     folds what runs found into the
#                                       committed corpus, minimised (-merge=1)
#   scripts/fuzz.sh record              records fxhost's sessions (info,
#                                       render, sheet, bench, check) on each
#                                       module as plugMain inputs, then merges
#   scripts/fuzz.sh list                the fuzzers' names
#
# NAME is a fuzzer (default: all). The committed corpora are read, never
# written, except by merge and record: new inputs go to build-fuzz/corpus/NAME,
# findings to build-fuzz/findings/NAME (the script then exits non-zero: copy
# the file into the fuzzer's corpus folder as crash-WHAT, fix the fault, and
# the replay keeps it fixed). Logs with the run statistics: build-fuzz/logs/
# (an interrupted run, Ctrl-C, still ends its log with them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-fuzz
workers=${QELFX_FUZZ_WORKERS:-1}
[[ $workers =~ ^[1-9][0-9]*$ ]] || { echo "QELFX_FUZZ_WORKERS must be a count, not '$workers'" >&2; exit 2; }

# The fuzzers: name, binary, committed corpus, libFuzzer options.
fuzzers=(fxhost_parser_fuzzer QELFX_Solarize_fuzzer QELFX_PersonView_fuzzer
  QELFX_PersonKey_fuzzer nn_fuzzer)
binary() {
  case "$1" in
    nn_fuzzer) echo "$build/fuzz/nn/nn_fuzzer" ;;
    *) echo "$build/fuzz/host/$1" ;;
  esac
}
corpus() {
  case "$1" in
    nn_fuzzer) echo fuzz/nn/corpus ;;
    fxhost_parser_fuzzer) echo fuzz/host/corpus/parser ;;
    *) echo "fuzz/host/corpus/${1%_fuzzer}" ;;
  esac
}
options() {
  case "$1" in
    nn_fuzzer) echo -max_len=4096 ;;
    fxhost_parser_fuzzer) echo -max_len=512 ;;
    # Mesa's software driver keeps compiled programs per context.
    *) echo -max_len=4096 -rss_limit_mb=4096 ;;
  esac
}

usage() {
  # The command lines at the top of this file, up to the comment's first gap.
  sed -n '/^#   scripts\/fuzz.sh /,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

build_fuzzers() {
  local flags="-fsanitize=fuzzer-no-link,address,undefined -shared-libsan" launcher=()
  # Instrumented, the interpreter's kernels take minutes each to compile (the
  # largest over ten on two busy cores): with ccache, any checkout of the same
  # sources, wherever it lies, reuses what another built.
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # The modules link with --no-undefined: the sanitizer runtime is shared.
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQELFX_FUZZ=ON -DQELFX_BUILD_TESTS=OFF -DQELFX_BUILD_BENCH=OFF "${launcher[@]}" \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" -DCMAKE_EXE_LINKER_FLAGS=-shared-libsan \
    -DCMAKE_MODULE_LINKER_FLAGS=-shared-libsan -DCMAKE_SHARED_LINKER_FLAGS=-shared-libsan >/dev/null
  cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}" --target "${fuzzers[@]}" "$@"
}

names() {
  if (($#)); then
    for name in "$@"; do
      case " ${fuzzers[*]} " in
        *" $name "*) ;;
        *) echo "unknown fuzzer '$name' (${fuzzers[*]})" >&2; exit 2 ;;
      esac
    done
    selected=("$@")
  else
    selected=("${fuzzers[@]}")
  fi
}

export LD_LIBRARY_PATH="$(clang -print-resource-dir)/lib/linux${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/host/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# fuzz MODE NAME LIBFUZZER-ARGS...: one run from the committed corpus, in
# QELFX_FUZZ_WORKERS processes (default 1) that share what they find through
# build-fuzz/corpus/NAME; their logs, statistics and wall time in
# build-fuzz/logs/NAME.MODE.log, or NAME.MODE-K.log for worker K (a long run
# and CI's short one each keep their own).
fuzz() {
  local mode=$1 name=$2 started=$SECONDS status=0 rc worker log pids=() logs=()
  shift 2
  mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
  echo "== $name $* (workers: $workers)"
  for ((worker = 0; worker < workers; ++worker)); do
    log=$build/logs/$name.$mode.log
    ((workers == 1)) || log=$build/logs/$name.$mode-$worker.log
    # shellcheck disable=SC2046
    "$(binary "$name")" $(options "$name") -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name/" "$@" "$build/corpus/$name" "$(corpus "$name")" \
      >"$log" 2>&1 &
    pids+=($!) logs+=("$log")
  done
  # Ctrl-C reaches every worker (background jobs of a script ignore it), and
  # each still ends its log with its statistics.
  trap 'kill -INT "${pids[@]}" 2>/dev/null' INT TERM
  for worker in "${!pids[@]}"; do
    # A trapped signal ends `wait` early: wait on until the worker has gone.
    while wait "${pids[$worker]}"; rc=$?; kill -0 "${pids[$worker]}" 2>/dev/null; do :; done
    ((rc == 0)) || status=$rc
    echo "wall_seconds: $((SECONDS - started))" >>"${logs[$worker]}"
  done
  trap - INT TERM
  grep -aE '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)|^wall_seconds' \
    "${logs[@]}" || true
  ((workers == 1)) || awk -F: '/^stat::number_of_executed_units/ { n += $NF }
    END { print "executions, all workers: " n }' "${logs[@]}"
  # Slow units (over ten seconds on a busy machine) are notes, not findings.
  if [ -n "$(find "$build/findings/$name" -type f ! -name 'slow-unit-*')" ]; then
    tail -n 40 "${logs[@]}" >&2
    echo "$name: findings in $build/findings/$name/ (replay: $(binary "$name") FILE)" >&2
    status=1
  fi
  return "$status"
}

command=${1:-}
(($#)) && shift
status=0
case "$command" in
  build)
    build_fuzzers
    ;;
  list)
    printf '%s\n' "${fuzzers[@]}"
    ;;
  replay)
    names "$@"
    mkdir -p "$build/logs"
    for name in "${selected[@]}"; do
      files=("$(corpus "$name")"/*)
      echo "== $name: ${#files[@]} inputs"
      "$(binary "$name")" $(options "$name") "${files[@]}" >"$build/logs/$name.replay.log" 2>&1 ||
        { tail -n 40 "$build/logs/$name.replay.log" >&2; status=1; }
    done
    ;;
  run | runs)
    (($#)) || usage
    limit=$1
    shift
    names "$@"
    # A count is shared out among the workers; a time is each one's.
    [ "$command" = run ] && flag=-max_total_time="$limit" ||
      flag=-runs="$(((limit + workers - 1) / workers))"
    for name in "${selected[@]}"; do fuzz "$command" "$name" "$flag" || status=1; done
    ;;
  merge)
    names "$@"
    for name in "${selected[@]}"; do
      dir=$(corpus "$name")
      merged=$(mktemp -d)
      "$(binary "$name")" $(options "$name") -merge=1 "$merged" "$dir" "$build/corpus/$name" \
        >"$build/logs/$name.merge.log" 2>&1 || { tail -n 20 "$build/logs/$name.merge.log" >&2; exit 1; }
      # Crash cases stay whatever their coverage: they are the regressions.
      find "$dir" -maxdepth 1 -type f ! -name 'crash-*' -delete
      cp "$merged"/* "$dir"/
      rm -rf "$merged"
      echo "$name: $(find "$dir" -type f | wc -l) inputs, $(du -sk "$dir" | cut -f1) KB"
    done
    ;;
  record)
    build_fuzzers fxhost fuzz_call_recorder
    bash scripts/fuzz-record.sh "$build"
    "$0" merge QELFX_Solarize_fuzzer QELFX_PersonView_fuzzer QELFX_PersonKey_fuzzer
    ;;
  *)
    usage
    ;;
esac
exit "$status"
