#!/usr/bin/env bash
# Configures and builds Brevlo into ./build (or $BREVLO_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BREVLO_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$jobs"
