#!/usr/bin/env bash
# The whole suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-asan/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${VORLANE_ASAN_BUILD_DIR:-$top/build-asan}
VORLANE_BUILD_DIR=$build "$top/scripts/build.sh" -DVORLANE_SANITIZE=ON -DVORLANE_BENCH=OFF
export QT_QPA_PLATFORM=offscreen
# Qt keeps some process-wide allocations until exit; leaks are not what
# this pass looks for.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)" -E "package_deb|guide_commands|fuzz_|soak_tests"
