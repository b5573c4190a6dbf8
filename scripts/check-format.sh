#!/usr/bin/env bash
# Fails when a C++ source or header the repository tracks is not formatted
# as .clang-format says; prints what would change.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every tracked C++ file follows .clang-format"
