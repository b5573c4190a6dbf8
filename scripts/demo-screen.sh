#!/usr/bin/env bash
# A virtual screen for the demo on a machine without a display, shown over
# VNC on the loopback address only: the VNC server asks no password, so it
# must not be offered to the network. A small window manager gives the
# window its title bar, so closing it ends the demo.
#   demo-screen.sh start DIR VNC_PORT   prints the DISPLAY to use
#   demo-screen.sh stop DIR
set -euo pipefail
command=$1 dir=$2

case $command in
start)
    port=$3
    mkdir -p "$dir"
    screen=:$((90 + RANDOM % 100))
    Xvfb "$screen" -screen 0 660x740x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 50); do
        DISPLAY=$screen xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    # A window manager, so the window has its title bar and close box.
    DISPLAY=$screen openbox >"$dir/wm.log" 2>&1 &
    echo $! >"$dir/wm.pid"
    x11vnc -display "$screen" -localhost -rfbport "$port" -forever -shared -nopw -quiet \
        >"$dir/vnc.log" 2>&1 &
    echo $! >"$dir/vnc.pid"
    for _ in $(seq 50); do
        ss -ltn "sport = :$port" | grep -q LISTEN && break
        sleep 0.1
    done
    echo "$screen"
    ;;
stop)
    for name in vnc wm xvfb; do
        [ -f "$dir/$name.pid" ] && kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
        rm -f "$dir/$name.pid"
    done
    ;;
*)
    echo "usage: $0 start DIR VNC_PORT | stop DIR" >&2
    exit 2
    ;;
esac
