#!/usr/bin/env bash
# The installed tree works on its own: fxhost from the install prefix reads and
# renders through the installed module, and the licences travel with it.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
module=$(find "$prefix" -name 'QELFX_Solarize.*' -type f)
test -n "$module"
person_view=$(find "$prefix" -name 'QELFX_PersonView.*' -type f)
test -n "$person_view"
person_key=$(find "$prefix" -name 'QELFX_PersonKey.*' -type f)
test -n "$person_key"
for f in README.md licences/LICENSE-mediapipe.txt licences/NOTICE; do
  test -f "$prefix/share/doc/QelFX/$f" || { echo "missing $f in the install"; exit 1; }
done
"$prefix/bin/fxhost" info "$module" | grep -q 'Qel FX Solarize'
"$prefix/bin/fxhost" info "$person_view" | grep -q 'Qel FX Person'
"$prefix/bin/fxhost" info "$person_key" | grep -q 'Qel FX PersonKey'
"$prefix/bin/fxhost" render "$module" --out "$prefix/card.png" --size 64x36 --quiet
test -s "$prefix/card.png"
echo "install ok"
