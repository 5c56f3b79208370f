#!/usr/bin/env bash
# Configures and builds the release tree in build/ (Ninja). Extra arguments
# are passed to the build, e.g. `--target QELFX_Solarize fxhost`.
# CMAKE_BUILD_PARALLEL_LEVEL limits the number of parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release "$@"
