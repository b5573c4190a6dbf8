#!/usr/bin/env bash
# A certificate authority for one test run, and a server certificate for
# 127.0.0.1 signed by it; with "rogue", a second authority that signed
# nothing the server shows.
#   make-test-authority.sh DIR [rogue]
set -euo pipefail
dir=${1:?folder}
mkdir -p "$dir"
cd "$dir"
quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vorlane test authority" \
    -keyout ca-key.pem -out ca.pem
quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server-key.pem -out server.csr
printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Another authority" \
    -keyout rogue-key.pem -out rogue.pem
chmod 644 ./*.pem
