#!/usr/bin/env bash
# The Linux side of the Windows comparisons: the Linux fxhost and modules of
# LINUX_BUILD render into OUT what fxhost_windows_test renders under Wine, as
# comparisons.txt lists them.
#   linux_references.sh LINUX_BUILD OUT DATA
set -euo pipefail
build=$1 out=$2 data=$3
here=$(dirname "$0")
fxhost=$build/host/fxhost
rm -rf "$out"
mkdir -p "$out"

photos=() size= person_size=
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
    person-size) person_size=$name ;;
    person)
      read -r module photo frames <<<"$args"
      if [[ -n $frames ]]; then
        mkdir -p "$out/$name"
        for ((i = 1; i <= frames; ++i)); do cp "$data/$photo" "$(printf '%s/%s/in%02d.jpg' "$out" "$name" "$i")"; done
        "$fxhost" render "$build/$module.so" --in "$out/$name/in%02d.jpg" --size "$person_size" \
          --quiet --out "$out/$name/out%02d.png"
        cp "$(printf '%s/%s/out%02d.png' "$out" "$name" "$frames")" "$out/person-$name.png"
      else
        "$fxhost" render "$build/$module.so" --in "$data/$photo" --size "$person_size" --quiet \
          --out "$out/person-$name.png"
      fi
      ;;
  esac
done < <(grep -v '^#' "$here/comparisons.txt")
