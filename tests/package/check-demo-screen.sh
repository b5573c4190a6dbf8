#!/usr/bin/env bash
# The demo's VNC server listens on the loopback address and nowhere else.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
port=${1:-5977}
trap '"$top/scripts/demo-screen.sh" stop "$dir"; rm -rf "$dir"' EXIT
"$top/scripts/demo-screen.sh" start "$dir" "$port" >/dev/null
listening=$(ss -ltnH "sport = :$port" | awk '{print $4}')
echo "listening on: $listening"
[ -n "$listening" ] || { echo "nothing listens on $port"; exit 1; }
if echo "$listening" | grep -vqE '^(127\.0\.0\.1|\[::1\]):'; then
    echo "the VNC port is reachable beyond the loopback address"
    exit 1
fi
