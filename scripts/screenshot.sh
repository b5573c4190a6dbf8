#!/usr/bin/env bash
# Takes docs/vorlane.png: the window in a real X server (Xvfb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLANE_BUILD_DIR:-$top/build}
command -v import >/dev/null || apt-get install -y -qq --no-install-recommends imagemagick >/dev/null
Xvfb :77 -screen 0 700x780x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb $app 2>/dev/null || true' EXIT
sleep 1
DISPLAY=:77 "$build/app/vorlane" &
app=$!
sleep "${1:-3}"
mkdir -p "$top/docs"
DISPLAY=:77 import -window root -trim "$top/docs/vorlane.png"
echo "$top/docs/vorlane.png"
