#!/usr/bin/env bash
# PACKAGE-dbgsym: the debug symbols of the program each package ships
# stripped, under /usr/lib/debug/.build-id, where gdb finds them for a
# crash report.
#   make-dbgsym.sh BUILD_DIR OUT_DIR VERSION SOURCE_DIR
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
version=${3:?version}
arch=$(dpkg --print-architecture)
mkdir -p "$out"
for program in app/vorlane tools/vorlane-sim logger/vorlane-logger history/vorlane-history web/vorlane-web; do
    package=$(basename "$program")
    stage=$(mktemp -d)
    id=$(readelf -n "$build/$program" | awk '/Build ID:/ { print $3 }')
    [ -n "$id" ] || { echo "no build id in $program" >&2; exit 1; }
    mkdir -p "$stage/usr/lib/debug/.build-id/${id:0:2}"
    # A build without debug information would make a package of nothing.
    readelf -S "$build/$program" | grep -q '\.debug_info' ||
        { echo "$program has no debug information: build with RelWithDebInfo or Debug" >&2; exit 1; }
    objcopy --only-keep-debug --compress-debug-sections "$build/$program" \
        "$stage/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    chmod 644 "$stage/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    mkdir -p "$stage/usr/share/doc" "$stage/DEBIAN"
    ln -s "$package" "$stage/usr/share/doc/$package-dbgsym"
    size=$(du -sk "$stage/usr" | cut -f1)
    cat >"$stage/DEBIAN/control" <<CONTROL
Package: $package-dbgsym
Source: vorlane
Version: $version
Architecture: $arch
Maintainer: Vorlane developers <dev@vorlane.invalid>
Installed-Size: $size
Depends: $package (= $version)
Section: debug
Priority: optional
Auto-Built-Package: debug-symbols
Description: debug symbols for $package
 The debug symbols of $package, so that a crash report can be read.
CONTROL
    (cd "$stage" && find usr -type f -exec md5sum {} + | sort -k2 >DEBIAN/md5sums)
    dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/$package-dbgsym_${version}_$arch.ddeb" >/dev/null
    rm -rf "$stage"
done
