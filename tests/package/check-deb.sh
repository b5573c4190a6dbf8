#!/usr/bin/env bash
# Builds the .deb from this build tree, checks what it holds and declares,
# and runs the simulator from a scratch install root.
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build"
cpack -G DEB -B "$work/out" >/dev/null
deb=$(ls "$work"/out/vorlane_*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/vorlane ./usr/bin/vorlane-sim ./usr/bin/vorlane-logger ./usr/bin/vorlane-history \
    ./usr/share/applications/vorlane.desktop ./usr/share/applications/vorlane-history.desktop ./usr/share/icons/hicolor/scalable/apps/vorlane.svg \
    ./usr/lib/systemd/system/vorlane-logger.service ./etc/vorlane/logger.conf; do
    grep -q " $path\$" <<<"$contents" || { echo "missing $path"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for runtime in libqt6widgets6 libqt6serialport6 libqt6charts6 libmariadb3; do
    grep -q "$runtime" <<<"$depends" || { echo "no dependency on $runtime"; exit 1; }
done
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/vorlane/logger.conf "$work/control/conffiles" || { echo "logger.conf is no conffile"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/vorlane-sim" --help | grep -q "Usage: vorlane-sim"
"$work/root/usr/bin/vorlane-logger" --help | grep -q -- "--read-thresholds"
"$work/root/usr/bin/vorlane-history" --help | grep -q -- "--csv"
echo "package ok: $(basename "$deb")"
