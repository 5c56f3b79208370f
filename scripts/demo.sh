#!/usr/bin/env bash
# Builds everything and renders the built-in test card through the Solarize
# module to out/solarize.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
mkdir -p out
build/host/fxhost render build/QELFX_Solarize.so --out out/solarize.png --param Palette=Rainbow
echo "wrote out/solarize.png"
