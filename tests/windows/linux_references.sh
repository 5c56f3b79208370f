#!/usr/bin/env bash
# The Linux side of the Windows comparisons: the Linux fxhost and modules of
# LINUX_BUILD render into OUT what fxhost_windows_test renders under Wine
# (comparisons.txt lists the Solarize renders; Person View draws the
# astronaut as a still and as a clip of eight frames).
#   linux_references.sh LINUX_BUILD OUT DATA
set -euo pipefail
build=$1 out=$2 data=$3
here=$(dirname "$0")
fxhost=$build/host/fxhost
rm -rf "$out"
mkdir -p "$out/clip"

photos=() size=
while read -r kind name args; do
  case "$kind" in
    photo) photos+=("$name") ;;
    size) size=$name ;;
    solarize)
      for photo in "${photos[@]}"; do
        # shellcheck disable=SC2086  # the line's arguments, split as the test splits them
        "$fxhost" render "$build/QELFX_Solarize.so" --in "$data/$photo" --size "$size" --quiet \
          $args --out "$out/solarize-${photo%.*}-$name.png"
      done
      ;;
  esac
done < <(grep -v '^#' "$here/comparisons.txt")

for i in 1 2 3 4 5 6 7 8; do cp "$data/astronaut.jpg" "$out/clip/in0$i.jpg"; done
"$fxhost" render "$build/QELFX_PersonView.so" --in "$data/astronaut.jpg" --size 360x360 --quiet \
  --out "$out/person-still.png"
"$fxhost" render "$build/QELFX_PersonView.so" --in "$out/clip/in%02d.jpg" --size 360x360 --quiet \
  --out "$out/clip/out%02d.png"
cp "$out/clip/out08.png" "$out/person-clip.png"
