#!/usr/bin/env bash
# Configures and builds Vorlane in build/ (or $VORLANE_BUILD_DIR), with the
# tests and benchmarks unless the arguments say otherwise. Extra arguments go
# to CMake; VORLANE_TARGETS names the targets to build (default: all).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLANE_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_TESTS=ON -DVORLANE_BENCH=ON "$@" >/dev/null
targets=()
for target in ${VORLANE_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
