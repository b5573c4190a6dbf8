#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
build=${VORLANE_BUILD_DIR:-$top/build}
VORLANE_BUILD_DIR=$build "$top/scripts/build.sh"
cd "$build"
ctest --output-on-failure --timeout 600 -j"$(nproc)"
