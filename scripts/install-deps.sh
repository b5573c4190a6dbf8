#!/usr/bin/env bash
# Installs the Debian packages Vorlane needs to build, run and test,
# only those that are missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    qt6-base-dev qt6-serialport-dev libqt6serialport6 qt6-charts-dev libqt6opengl6-dev libgl-dev
    libmariadb-dev mariadb-server mariadb-client
    googletest libgtest-dev
    xvfb xauth fonts-dejavu-core fonts-liberation2
    clang libclang-rt-14-dev
    dpkg-dev file systemd help2man lintian man-db
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
