#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figure beside a baseline
# measured in the same run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLANE_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
VORLANE_BUILD_DIR=$build "$top/scripts/build.sh" >/dev/null
work=$(mktemp -d /tmp/vorlane-bench.XXXXXX)
trap '"$top/scripts/mariadb-sandbox.sh" stop "$work/db"; rm -rf "$work"' EXIT
export VORLANE_BENCH_DB_PASSWORD=bench
export MYSQL_TCP_PORT=${VORLANE_BENCH_DB_PORT:-33408}
"$top/scripts/mariadb-sandbox.sh" start "$work/db" "$MYSQL_TCP_PORT" "$VORLANE_BENCH_DB_PASSWORD"

export QT_QPA_PLATFORM=offscreen
{
    "$build/bench/bench_poll" "${POLL_EXCHANGES:-3000}"
    "$build/bench/bench_logging" "${LOGGING_CYCLES:-300}"
} | tee "$work/out.txt"
echo
echo "Summary"
grep -E "ratio" "$work/out.txt"
