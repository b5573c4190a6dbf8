#!/usr/bin/env bash
# systemd-analyze verify on the logger's unit, with its ExecStart pointed at
# this build's binary (nothing is installed here). Warnings fail too.
set -euo pipefail
unit=${1:?unit file}
binary=${2:?vorlane-logger}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s#/usr/bin/vorlane-logger#$binary#" "$unit" >"$work/vorlane-logger.service"
said=$(systemd-analyze verify --man=no "$work/vorlane-logger.service" 2>&1) || { echo "$said"; exit 1; }
[ -z "$said" ] || { echo "$said"; exit 1; }
echo "unit ok"
