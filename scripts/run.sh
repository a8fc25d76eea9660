#!/usr/bin/env bash
# Installs what is missing, builds Brevlo and starts it. Arguments go to the client (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh
exec "${BREVLO_BUILD_DIR:-build}/src/brevlo" "$@"
