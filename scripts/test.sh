#!/usr/bin/env bash
# Builds and tests the tree the ways CI does, each in its own build folder:
#   release     build/          every test (the preset builds with warnings as
#                               errors, so the tree stays free of them)
#   asan-ubsan  build-asan/     every test, under AddressSanitizer and
#                               UndefinedBehaviorSanitizer (a debug build, so
#                               the GL state check runs after every host call)
#   portable    build-portable/ the interpreter tests without x86 kernels
#   tsan        build-tsan/     the tests of code with threads (the subject
#                               stage and its worker, the log channel) under
#                               ThreadSanitizer
#   windows     build-windows/  the modules and fxhost.exe cross-built for
#                               Windows x64, the ZIP, and their tests under
#                               Wine (tables, interpreter, fxhost.exe drawing
#                               against the Linux fxhost)
#   arm64       build-arm64/    the interpreter for ARM64 and its tests (the
#                               networks' output bits) under qemu-user
#   clang       build-clang/    the interpreter built with clang and its tests,
#                               the no-fused-multiply-add check included
#   fuzz        build-fuzz/     the fuzzers built with clang and the sanitizers
#                               (only their targets): a short run of each
#                               (QELFX_FUZZ_SECONDS, default 20), which first
#                               runs every committed input once;
#                               scripts/fuzz.sh runs them for as long as a
#                               developer likes
# Not in the default list:
#   quick       build/          the release build and the tests that take
#                               seconds (ctest label "slow" left out)
# With arguments, only the named configurations run (e.g. `test.sh release`).
# Every named configuration runs, whatever an earlier one did; a table of
# configurations, times and results ends the run, and the exit status is 1
# when any failed.
# CMAKE_BUILD_PARALLEL_LEVEL limits parallel build jobs; CTEST_PARALLEL_LEVEL
# parallel tests (2 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

all=(release asan-ubsan portable tsan windows arm64 clang fuzz)
configs=("$@")
((${#configs[@]})) || configs=("${all[@]}")
for config in "${configs[@]}"; do
  case " ${all[*]} quick " in
    *" $config "*) ;;
    *)
      echo "unknown configuration '$config' (${all[*]} quick)" >&2
      exit 2
      ;;
  esac
done

bash scripts/install-deps.sh
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-2}"

# The sanitizers' settings live in the asan-ubsan presets (the build runs the
# test programs too, to list their tests). Its tests preload Mesa's software
# driver: EGL unloads the driver when a display is terminated, which would
# leave the driver's own allocations unreachable and reported as leaks with no
# frame to name; loaded for the whole process, they stay reachable. The one
# leak left, the shader cache's queued writes at exit, is suppressed
# (tests/support/lsan.supp).
step() {
  local started=$SECONDS
  echo "== $*" >&2
  "$@"
  echo "== $((SECONDS - started)) s: $*" >&2
}

# Left out under the sanitizers: FxhostTest.ModulesPassEveryCheck and the
# check verdict of a module that compiles a program per instance expect no
# warning from resident memory over hundreds of instance cycles, which
# AddressSanitizer's quarantine of freed memory makes grow. PersonViewClip
# follows a moving face with the analysis keeping up with real time, which an
# instrumented debug build of the whole pipeline does not.
asan_exclude='^(FxhostTest\.ModulesPassEveryCheck|.*/program_per_instance .*|PersonViewClip\..*)$'

configure() { step cmake --preset "$@" >/dev/null; }

run_config() {
  case "$1" in
    release)
      configure release
      step cmake --build --preset release
      step ctest --preset release
      ;;
    quick)
      configure release
      step cmake --build --preset release
      step ctest --preset release -LE slow
      ;;
    asan-ubsan)
      configure asan-ubsan
      step cmake --build --preset asan-ubsan
      step ctest --preset asan-ubsan -E "$asan_exclude"
      ;;
    portable)
      configure portable
      step cmake --build --preset portable
      step ctest --preset portable -L nn
      ;;
    tsan)
      configure tsan
      step cmake --build --preset tsan
      step ctest --preset tsan
      ;;
    windows)
      step bash scripts/build-windows.sh
      ;;
    arm64)
      step bash scripts/build-arm64.sh
      ;;
    clang)
      step cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQELFX_NN_ONLY=ON >/dev/null
      step cmake --build build-clang
      step ctest --test-dir build-clang --output-on-failure
      ;;
    fuzz)
      step bash scripts/fuzz.sh build
      # A run starts from its seed corpus, the committed inputs and crash
      # cases, running each once before it mutates any: it is the replay as
      # well. A replay of its own would run the GL fuzzers' corpora, minutes
      # of work on two cores, a second time.
      step bash scripts/fuzz.sh run "${QELFX_FUZZ_SECONDS:-20}"
      ;;
  esac
}

# The build folder each configuration tests in, to name its failed tests.
declare -A test_dir=([release]=build [quick]=build [asan-ubsan]=build-asan
  [portable]=build-portable [tsan]=build-tsan [windows]=build-windows
  [arm64]=build-arm64 [clang]=build-clang)

# The tests ctest recorded as failed in the last run in folder $1, one line
# (a failing run's own output may have scrolled far out of view by the end).
failed_tests() {
  local log=$1/Testing/Temporary/LastTestsFailed.log
  [[ -s $log ]] || return 0
  cut -d: -f2- "$log" | head -n 8 | paste -sd' ' -
}

names=() times=() results=() failures=()
failed=0
for config in "${configs[@]}"; do
  echo "==== $config" >&2
  started=$SECONDS
  # A subshell of its own, with -e in force: the first failing step ends this
  # configuration only.
  dir=${test_dir[$config]:-}
  [[ -z $dir ]] || rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  set +e
  (
    set -e
    run_config "$config"
  )
  status=$?
  set -e
  names+=("$config")
  times+=("$((SECONDS - started))")
  if ((status == 0)); then
    results+=(passed)
  else
    results+=("FAILED (exit $status)")
    list=$([[ -z $dir ]] || failed_tests "$dir")
    [[ -z $list ]] || failures+=("$config: $list")
    failed=1
  fi
done

{
  echo
  printf '%-12s %9s  %s\n' configuration seconds result
  for i in "${!names[@]}"; do
    printf '%-12s %9s  %s\n' "${names[$i]}" "${times[$i]}" "${results[$i]}"
  done
  for line in "${failures[@]}"; do echo "failed tests in $line"; done
} >&2
exit "$failed"
