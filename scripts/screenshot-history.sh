#!/usr/bin/env bash
# Takes docs/history.png: vorlane-history in a real X server (Xvfb) showing
# a seeded week with an outage, from a throwaway MariaDB.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLANE_BUILD_DIR:-$top/build}
command -v import >/dev/null || apt-get install -y -qq --no-install-recommends imagemagick >/dev/null
work=$(mktemp -d /tmp/vorlane-shot.XXXXXX)
port=33409
"$top/scripts/mariadb-sandbox.sh" start "$work/db" "$port" shot
Xvfb :78 -screen 0 1100x760x24 >/dev/null 2>&1 &
xvfb=$!
app=""
trap 'kill $xvfb $app 2>/dev/null || true; "$top/scripts/mariadb-sandbox.sh" stop "$work/db"; rm -rf "$work"' EXIT
"$top/scripts/seed-history.sh" 7 --no-defaults -h127.0.0.1 -P"$port" -uvorlane -pshot vorlane
printf '[client]\nhost=127.0.0.1\nport=%s\nuser=vorlane\npassword=shot\ndatabase=vorlane\n' "$port" >"$work/shot.cnf"
chmod 600 "$work/shot.cnf"
DISPLAY=:78 "$build/history/vorlane-history" --defaults-file "$work/shot.cnf" --host 127.0.0.1 \
    --user vorlane --database vorlane --show week &
app=$!
sleep "${1:-4}"
mkdir -p "$top/docs"
DISPLAY=:78 import -window root -trim "$top/docs/history.png"
echo "$top/docs/history.png"
