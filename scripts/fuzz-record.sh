#!/usr/bin/env bash
# Records fxhost's real sessions on each module as plugMain fuzzer inputs:
# every command (info, render of the test card, a photo and a clip, sheet,
# bench, check) runs on the call recorder, which passes the calls on to the
# module and writes them in the fuzzers' format to BUILD/corpus/MODULE.
# Called by `scripts/fuzz.sh record`, which builds fxhost and the recorder
# in BUILD (default build-fuzz) and merges the recordings into the corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-fuzz}")
fxhost=$build/host/fxhost
recorder=$build/fuzz/host/fuzz_call_recorder.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A two-second clip from a test photo, as the tests make theirs.
ffmpeg -v error -loop 1 -i tests/data/astronaut.jpg -t 2 -r 15 -vf scale=320:240 \
  -pix_fmt yuv420p "$work/clip.mp4"

for module in QELFX_Solarize QELFX_PersonView QELFX_PersonKey; do
  out=$build/corpus/${module}_fuzzer
  mkdir -p "$out"
  export QELFX_RECORD_MODULE=$build/$module.so QELFX_RECORD_DIR=$out
  record() {
    local tag=$1
    shift
    echo "== $module: fxhost $*"
    QELFX_RECORD_TAG=$tag "$fxhost" "$@" || echo "(exit status $?: the recording stands)"
  }
  record info info "$recorder"
  record render render "$recorder" --out "$work/card.png" -y --size 64x36
  record render-photo render "$recorder" --in tests/data/rocket.jpg --out "$work/photo.png" -y --hold 0.2
  record render-clip render "$recorder" --in "$work/clip.mp4" --out "$work/clip.mkv" -y --frames 8 --param Mix=0.5
  record sheet sheet "$recorder" --vary Mix=0,1 --out "$work/sheet.png" -y --size 64x64
  record bench bench "$recorder" --size 64x64 --frames 8
  record check check "$recorder" --cycles 4 --limit 30 --timeout 20
done
