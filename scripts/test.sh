#!/usr/bin/env bash
# Sets up the packages, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
ctest --test-dir "${KX_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 300
