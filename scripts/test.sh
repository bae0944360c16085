#!/usr/bin/env bash
# Runs the whole test suite of a build folder (build/ unless given). A folder that was never
# configured is set up first (packages, configure, build); one that was is brought up to date
# with the options it was configured with.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" --parallel "$(nproc)"
else
    VELMORA_BUILD_DIR="$build" "$root/scripts/setup.sh"
fi
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
