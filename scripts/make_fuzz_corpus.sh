#!/usr/bin/env bash
# Regenerates the writer-made seeds of the fuzz targets into fuzz/corpus/<target>/seed-* with the
# program tools/fuzz_seeds.cpp (built into build/ or $KX_BUILD_DIR). Regression inputs kept from fuzzing
# (files not named seed-*) are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KX_BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target fuzz_seeds panel_record_seeds report_record_seeds
find fuzz/corpus -name 'seed-*' -delete 2>/dev/null || true
"$BUILD_DIR"/tools/fuzz_seeds fuzz/corpus
"$BUILD_DIR"/tools/panel_record_seeds fuzz/corpus
"$BUILD_DIR"/tools/report_record_seeds fuzz/corpus
