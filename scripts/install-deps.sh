#!/usr/bin/env bash
# Installs the Debian packages Vorlane needs, only those that are missing.
#   install-deps.sh        everything: build, run, test, package
#   install-deps.sh run    only what building and running the demo needs
set -euo pipefail

run_packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-serialport-dev libqt6serialport6 qt6-charts-dev libqt6opengl6-dev libgl-dev
    libmariadb-dev libsqlite3-dev mariadb-server mariadb-client libsystemd-dev prometheus-cpp-dev libcurl4-openssl-dev libsodium-dev ca-certificates
    xvfb xauth x11vnc x11-utils openbox fonts-dejavu-core fonts-liberation2
)
test_packages=(
    git googletest libgtest-dev
    clang libclang-rt-14-dev clang-format clang-tidy
    dpkg-dev devscripts file systemd help2man lintian man-db prometheus python3-prometheus-client tzdata openssl curl
    chromium chromium-driver python3-selenium
    galera-4 rsync socat strace sqlite3 faketime poppler-utils python3-aiosmtpd
)

packages=("${run_packages[@]}")
[ "${1:-all}" = run ] || packages+=("${test_packages[@]}")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "Installing ${#missing[@]} Debian package(s): ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
