#!/usr/bin/env bash
# Builds the Solarize module and fxhost (nothing else) and renders the
# built-in test card through the module to out/solarize.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target QELFX_Solarize fxhost
mkdir -p out
# fxhost says what it wrote.
build/host/fxhost render build/QELFX_Solarize.so --out out/solarize.png --param Palette=Rainbow -y
