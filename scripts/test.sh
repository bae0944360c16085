#!/usr/bin/env bash
# Runs the whole test suite of a build folder (build/ unless given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
