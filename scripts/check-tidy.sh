#!/usr/bin/env bash
# Runs clang-tidy, with the checks .clang-tidy names, on every source of the
# programs' own folders (not the tests, benchmarks or generated files) of a
# configured and built tree: build/, or $VORLANE_BUILD_DIR. Fails on any
# finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLANE_BUILD_DIR:-$top/build}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-tidy: no $build/compile_commands.json: build first (scripts/build.sh)" >&2
    exit 1
fi
folders='alarm|app|common|cycle|history|http|journal|link|logger|mail|record|report|serial|server|tools|web'
python3 - "$build/compile_commands.json" "$top" "$folders" > "$build/tidy-files" <<'PY'
import json, re, sys
commands, top, folders = sys.argv[1], sys.argv[2], sys.argv[3]
own = re.compile(re.escape(top) + r'/(' + folders + r')/[^/]+\.cpp$')
for entry in json.load(open(commands)):
    if own.match(entry['file']):
        print(entry['file'])
PY
count=$(wc -l < "$build/tidy-files")
if ! xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet < "$build/tidy-files" > "$build/tidy.log" 2>&1; then
    grep -E "(warning|error):" "$build/tidy.log" >&2 || cat "$build/tidy.log" >&2
    echo "check-tidy: findings above (all of it in $build/tidy.log)" >&2
    exit 1
fi
echo "tidy: $count sources clean"
