#!/usr/bin/env bash
# systemd-analyze verify on a service's unit, with its ExecStart pointed at
# the binary given (a build's, or a scratch install's); a template as its
# instance 2. Warnings fail too. Then its security rating, which must stay
# at 2.5 or below.
set -euo pipefail
unit=${1:?unit file}
binary=${2:?program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$unit")
name=${name/@.service/@2.service}
sed "s#/usr/bin/$(basename "$binary")#$binary#" "$unit" >"$work/$name"
said=$(systemd-analyze verify --man=no "$work/$name" 2>&1) || { echo "$said"; exit 1; }
[ -z "$said" ] || { echo "$said"; exit 1; }
rating=$(systemd-analyze security --offline=true "$work/$name" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$rating" ] || { echo "no security rating"; exit 1; }
awk -v r="$rating" 'BEGIN { exit !(r <= 2.5) }' || { echo "security rating $rating, above 2.5"; exit 1; }
echo "$name ok, security rating $rating"
