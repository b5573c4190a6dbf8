#!/usr/bin/env bash
# Builds the .deb from this build tree, checks what it holds and declares,
# has lintian find nothing to say, and runs the programs and finds their
# manual pages in a scratch install root.
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build"
cpack -G DEB -B "$work/out" >/dev/null
deb=$(ls "$work"/out/vorlane_*.deb)
ddeb=$(ls "$work"/out/vorlane-dbgsym_*.ddeb)
# Debian's own checker: no error, no warning (it frowns on root, which CI is).
lintian --fail-on error,warning "$deb" "$ddeb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error,warning "$deb" "$ddeb" >/dev/null 2>&1 || { echo "lintian failed"; exit 1; }
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/vorlane ./usr/bin/vorlane-sim ./usr/bin/vorlane-logger ./usr/bin/vorlane-history \
    ./usr/share/applications/vorlane.desktop ./usr/share/applications/vorlane-history.desktop ./usr/share/icons/hicolor/scalable/apps/vorlane.svg \
    ./usr/lib/systemd/system/vorlane-logger.service ./etc/vorlane/logger.conf \
    ./usr/share/doc/vorlane/copyright ./usr/share/doc/vorlane/changelog.gz; do
    grep -q " $path\$" <<<"$contents" || { echo "missing $path"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for runtime in libqt6widgets6 libqt6serialport6 libqt6charts6 libmariadb3 libsystemd0 libprometheus-cpp-pull1.0 libprometheus-cpp-core1.0; do
    grep -q "$runtime" <<<"$depends" || { echo "no dependency on $runtime"; exit 1; }
done
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/vorlane/logger.conf "$work/control/conffiles" || { echo "logger.conf is no conffile"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/vorlane-sim" --help | grep -q "Usage: vorlane-sim"
"$work/root/usr/bin/vorlane-logger" --help | grep -q -- "--read-thresholds"
"$work/root/usr/bin/vorlane-history" --help | grep -q -- "--csv"
# The unit as installed: it verifies, and its security rating holds.
"$(dirname "$0")/check-service.sh" "$work/root/usr/lib/systemd/system/vorlane-logger.service" \
    "$work/root/usr/bin/vorlane-logger"
# Stripped, with the symbols in vorlane-dbgsym under the program's build id.
id=$(readelf -n "$work/root/usr/bin/vorlane-logger" | awk '/Build ID:/ { print $3 }')
file "$work/root/usr/bin/vorlane-logger" | grep -q ", stripped" || { echo "vorlane-logger not stripped"; exit 1; }
symbols=$(dpkg-deb -c "$ddeb")
grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$symbols" || { echo "no debug symbols"; exit 1; }
dpkg-deb -f "$deb" Recommends | grep -q fonts-liberation2 || { echo "no font recommended"; exit 1; }
# Every program has its page, and it matches the program's --help.
for program in vorlane vorlane-sim vorlane-logger vorlane-history; do
    page=$(MANPATH="$work/root/usr/share/man" man -w "$program") || { echo "man finds no $program"; exit 1; }
    text=$(zcat "$page")
    for option in $("$work/root/usr/bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "${option//-/\\-}" <<<"$text" || grep -qF -- "$option" <<<"$text" ||
            { echo "$program's page lacks $option of its --help"; exit 1; }
    done
done
echo "package ok: $(basename "$deb")"
