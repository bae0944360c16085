#!/usr/bin/env bash
# Sets up (packages and build), then runs what the tree delivers so far: devlatch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/build/bin/devlatch" "${@:--h}"
