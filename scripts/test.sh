#!/usr/bin/env bash
# Installs what is missing, builds Brevlo and runs every test through CTest, the real IRC servers'
# integration tests included (they start and stop their own servers on 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "${BREVLO_BUILD_DIR:-build}" --output-on-failure -j "$jobs" "$@"
