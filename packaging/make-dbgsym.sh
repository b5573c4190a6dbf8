#!/usr/bin/env bash
# vorlane-dbgsym: the debug symbols of the programs that vorlane ships
# stripped, under /usr/lib/debug/.build-id, where gdb finds them for a
# crash report.
#   make-dbgsym.sh BUILD_DIR OUT_DIR VERSION SOURCE_DIR
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
version=${3:?version}
source=${4:?source folder}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for program in app/vorlane tools/vorlane-sim logger/vorlane-logger history/vorlane-history; do
    id=$(readelf -n "$build/$program" | awk '/Build ID:/ { print $3 }')
    [ -n "$id" ] || { echo "no build id in $program" >&2; exit 1; }
    mkdir -p "$stage/usr/lib/debug/.build-id/${id:0:2}"
    objcopy --only-keep-debug --compress-debug-sections "$build/$program" \
        "$stage/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    chmod 644 "$stage/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
done
mkdir -p "$stage/usr/share/doc" "$stage/DEBIAN"
ln -s vorlane "$stage/usr/share/doc/vorlane-dbgsym"
size=$(du -sk "$stage/usr" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: vorlane-dbgsym
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: Vorlane developers <dev@vorlane.invalid>
Installed-Size: $size
Depends: vorlane (= $version)
Section: debug
Priority: optional
Auto-Built-Package: debug-symbols
Description: debug symbols for vorlane
 The debug symbols of vorlane, vorlane-sim, vorlane-logger and
 vorlane-history, so that a crash report can be read.
CONTROL
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k2 >DEBIAN/md5sums)
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/vorlane-dbgsym_${version}_$(dpkg --print-architecture).ddeb" >/dev/null
