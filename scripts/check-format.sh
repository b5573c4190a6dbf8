#!/usr/bin/env bash
# Fails when a C++ source or header the repository tracks is not formatted
# as .clang-format says (and prints what would change), or when the guide
# (README.md and docs/) has a broken link or leaves a program unnamed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every tracked C++ file follows .clang-format"
# The guide stays whole: every relative link resolves, every program is named.
python3 "$top/scripts/check-guide.py"
