#!/usr/bin/env bash
# Builds the packages from this build tree, checks what each holds and
# declares, has lintian find nothing to say, shows that the logger's
# package brings no graphical library, and runs the programs and finds
# their manual pages in a scratch install root.
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build"
cpack -G DEB -B "$work/out" >/dev/null
packages=(vorlane vorlane-logger vorlane-history vorlane-web vorlane-sim)
debs=() ddebs=()
for package in "${packages[@]}"; do
    debs+=("$(ls "$work"/out/"${package}"_*.deb)")
    ddebs+=("$(ls "$work"/out/"${package}"-dbgsym_*.ddeb)")
done
# Debian's own checker: no error, no warning (it frowns on root, which CI is).
lintian --fail-on error,warning "${debs[@]}" "${ddebs[@]}" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error,warning "${debs[@]}" "${ddebs[@]}" >/dev/null 2>&1 || { echo "lintian failed"; exit 1; }

deb_of() { ls "$work"/out/"$1"_*.deb; }
holds() { # PACKAGE PATH...
    local contents
    contents=$(dpkg-deb -c "$(deb_of "$1")")
    shift
    for path in "$@"; do
        grep -q " $path\$" <<<"$contents" || { echo "missing $path"; exit 1; }
    done
}
holds vorlane ./usr/bin/vorlane ./usr/share/applications/vorlane.desktop \
    ./usr/share/icons/hicolor/scalable/apps/vorlane.svg ./usr/share/doc/vorlane/copyright
holds vorlane-logger ./usr/bin/vorlane-logger ./usr/lib/systemd/system/vorlane-logger.service \
    ./usr/lib/systemd/system/vorlane-logger@.service ./etc/vorlane/logger.conf \
    ./usr/share/doc/vorlane-logger/copyright ./usr/share/doc/vorlane-logger/changelog.gz \
    ./usr/share/vorlane-logger/vorlane.rules.yml
holds vorlane-history ./usr/bin/vorlane-history ./usr/share/applications/vorlane-history.desktop \
    ./usr/lib/systemd/system/vorlane-report@.service ./usr/lib/systemd/system/vorlane-report@.timer \
    ./etc/vorlane/report.conf ./usr/share/doc/vorlane-history/report.md \
    ./usr/share/icons/hicolor/scalable/apps/vorlane-history.svg
holds vorlane-web ./usr/bin/vorlane-web ./usr/lib/systemd/system/vorlane-web.service \
    ./etc/default/vorlane-web ./usr/share/doc/vorlane-web/copyright
holds vorlane-sim ./usr/bin/vorlane-sim ./usr/share/doc/vorlane-sim/copyright
# The guide's pages each package's users need.
holds vorlane ./usr/share/doc/vorlane/real-thermometer.md ./usr/share/doc/vorlane/server.md \
    ./usr/share/doc/vorlane/messages.md
holds vorlane-logger ./usr/share/doc/vorlane-logger/unattended.md ./usr/share/doc/vorlane-logger/health.md \
    ./usr/share/doc/vorlane-logger/several-servers.md
holds vorlane-history ./usr/share/doc/vorlane-history/record.md
holds vorlane-web ./usr/share/doc/vorlane-web/web.md
holds vorlane-sim ./usr/share/doc/vorlane-sim/simulator.md

depends() { dpkg-deb -f "$(deb_of "$1")" Depends; }
needs() { # PACKAGE RUNTIME...
    local declared
    declared=$(depends "$1")
    shift
    for runtime in "$@"; do
        grep -q "$runtime" <<<"$declared" || { echo "no dependency on $runtime"; exit 1; }
    done
}
needs vorlane libqt6widgets6 libqt6serialport6 libmariadb3
needs vorlane-logger libqt6core6 libqt6serialport6 libmariadb3 libsystemd0 libprometheus-cpp-pull1.0 \
    libprometheus-cpp-core1.0
needs vorlane-history libqt6widgets6 libqt6charts6 libmariadb3
needs vorlane-web libqt6core6 libqt6network6 libmariadb3 libcivetweb1 libsodium23
# Headless hosts: nothing graphical among the logger's or the web server's
# dependencies, nor among theirs, all the way down.
for headless in vorlane-logger vorlane-web; do
    closure=$(depends "$headless" | tr ',' '\n' | sed 's/(.*)//; s/ //g' | grep . |
        xargs apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
            --no-replaces --no-enhances | grep -v '^ ' | sort -u)
    grep -qx libqt6core6 <<<"$closure" || { echo "apt-cache gave no closure for $headless"; exit 1; }
    for graphical in libqt6gui6 libqt6widgets6 libqt6charts6; do
        ! grep -qx "$graphical" <<<"$closure" || { echo "$headless brings $graphical"; exit 1; }
    done
    echo "$headless's closure: $(wc -l <<<"$closure") packages, none graphical"
done
dpkg-deb -f "$(deb_of vorlane)" Recommends | grep -q fonts-liberation2 || { echo "no font recommended"; exit 1; }
dpkg-deb -e "$(deb_of vorlane-logger)" "$work/control"
grep -qx /etc/vorlane/logger.conf "$work/control/conffiles" || { echo "logger.conf is no conffile"; exit 1; }
dpkg-deb -e "$(deb_of vorlane-web)" "$work/web-control"
grep -qx /etc/default/vorlane-web "$work/web-control/conffiles" || { echo "the web options are no conffile"; exit 1; }

# The logger's package alone in a root of its own, then the rest beside it.
dpkg-deb -x "$(deb_of vorlane-logger)" "$work/logger-root"
grep -q -- "--read-thresholds" <<<"$("$work/logger-root/usr/bin/vorlane-logger" --help)"
for package in "${packages[@]}"; do dpkg-deb -x "$(deb_of "$package")" "$work/root"; done
grep -q "Usage: vorlane-sim" <<<"$("$work/root/usr/bin/vorlane-sim" --help)"
grep -q -- "--csv" <<<"$("$work/root/usr/bin/vorlane-history" --help)"
grep -q -- "--listen" <<<"$("$work/root/usr/bin/vorlane-web" --help)"
# The alerting rules as shipped: Prometheus reads them, and they fire on
# made-up series as the guide says (a logger down, one that never stored).
mkdir "$work/rules"
cp "$work/root/usr/share/vorlane-logger/vorlane.rules.yml" "$(dirname "$0")/vorlane.rules.test.yml" "$work/rules/"
(cd "$work/rules" && promtool check rules vorlane.rules.yml >/dev/null && promtool test rules vorlane.rules.test.yml) ||
    { echo "the shipped alerting rules fail"; exit 1; }
# The units as installed: they verify, and their security rating holds.
for unit in vorlane-logger.service vorlane-logger@.service; do
    "$(dirname "$0")/check-service.sh" "$work/root/usr/lib/systemd/system/$unit" \
        "$work/root/usr/bin/vorlane-logger"
done
"$(dirname "$0")/check-service.sh" "$work/root/usr/lib/systemd/system/vorlane-web.service" \
    "$work/root/usr/bin/vorlane-web"
"$(dirname "$0")/check-service.sh" "$work/root/usr/lib/systemd/system/vorlane-report@.service" \
    "$work/root/usr/bin/vorlane-history"
# The nightly timer verifies beside its service, at 00:15 local time, and
# catches up a missed night.
mkdir "$work/timer"
sed "s#/usr/bin/vorlane-history#$work/root/usr/bin/vorlane-history#" \
    "$work/root/usr/lib/systemd/system/vorlane-report@.service" >"$work/timer/vorlane-report@web_temperature1.service"
cp "$work/root/usr/lib/systemd/system/vorlane-report@.timer" "$work/timer/vorlane-report@web_temperature1.timer"
said=$(systemd-analyze verify --man=no "$work/timer/vorlane-report@web_temperature1.timer" 2>&1) ||
    { echo "$said"; exit 1; }
[ -z "$said" ] || { echo "$said"; exit 1; }
grep -qx "OnCalendar=\*-\*-\* 00:15:00" "$work/timer/vorlane-report@web_temperature1.timer" &&
    grep -qx "Persistent=true" "$work/timer/vorlane-report@web_temperature1.timer" ||
    { echo "the report's timer is not nightly at 00:15 and persistent"; exit 1; }
dpkg-deb -e "$(deb_of vorlane-history)" "$work/history-control"
grep -qx /etc/vorlane/report.conf "$work/history-control/conffiles" || { echo "the report settings are no conffile"; exit 1; }
# The web service's command as it ships: the options of /etc/default/vorlane-web split
# as systemd splits them, the login as its credential (a server that is not there), and
# only the port moved off the shipped one, which may be taken.
unit="$work/root/usr/lib/systemd/system/vorlane-web.service"
grep -qx 'ExecStart=/usr/bin/vorlane-web $VORLANE_WEB_OPTIONS' "$unit" || { echo "vorlane-web's ExecStart changed"; exit 1; }
mkdir -m 700 "$work/credentials"
printf '[client]\nhost = 127.0.0.1\nport = 9\nuser = vorlane_web\npassword = x\ndatabase = vorlane\n' \
    >"$work/credentials/mariadb.cnf"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(
    # shellcheck disable=SC1091
    . "$work/root/etc/default/vorlane-web"
    # shellcheck disable=SC2086
    CREDENTIALS_DIRECTORY="$work/credentials" exec "$work/root/usr/bin/vorlane-web" $VORLANE_WEB_OPTIONS \
        --listen "127.0.0.1:$port" 2>"$work/web.log"
) &
web=$!
answer=""
for _ in $(seq 50); do
    answer=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/api/latest" || true)
    [ "$answer" = 503 ] && break
    sleep 0.1
done
kill "$web"; wait "$web" || true
[ "$answer" = 503 ] || { echo "vorlane-web as shipped answered '$answer', not 503"; cat "$work/web.log"; exit 1; }
grep -q "Can't connect to server on '127.0.0.1'" "$work/web.log" ||
    { echo "vorlane-web did not read its credential"; cat "$work/web.log"; exit 1; }
# With the two credentials of signing in that the unit's comment names, the
# page offers signing in and acknowledging.
echo "correct horse" | "$work/root/usr/bin/vorlane-web" --users "$work/credentials/users" --add-user Marie 2>/dev/null
cp "$work/credentials/mariadb.cnf" "$work/credentials/mariadb-acknowledge.cnf"
grep -q "LoadCredential=users:" "$unit" && grep -q "LoadCredential=mariadb-acknowledge.cnf:" "$unit" ||
    { echo "the unit no longer names the credentials of signing in"; exit 1; }
(
    CREDENTIALS_DIRECTORY="$work/credentials" exec "$work/root/usr/bin/vorlane-web" --listen "127.0.0.1:$port" \
        2>"$work/web.log"
) &
web=$!
answer=""
for _ in $(seq 50); do
    answer=$(curl -s "http://127.0.0.1:$port/api/sign-in" || true)
    [ -n "$answer" ] && break
    sleep 0.1
done
kill "$web"; wait "$web" || true
[ "$answer" = '{"sign_in": true, "acknowledge": true}' ] ||
    { echo "vorlane-web with the credentials of signing in answered '$answer'"; cat "$work/web.log"; exit 1; }
# Stripped, with the symbols in PACKAGE-dbgsym under the program's build id.
for package in "${packages[@]}"; do
    program="$work/root/usr/bin/$package"
    id=$(readelf -n "$program" | awk '/Build ID:/ { print $3 }')
    file "$program" | grep -q ", stripped" || { echo "$package not stripped"; exit 1; }
    symbols=$(dpkg-deb -c "$(ls "$work"/out/"$package"-dbgsym_*.ddeb)")
    grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$symbols" ||
        { echo "no debug symbols for $package"; exit 1; }
done
# Hardened as Debian's own programs are: fortified, stack-protected,
# position-independent, relocations read-only and bound at start.
for package in "${packages[@]}"; do
    program="$work/root/usr/bin/$package"
    readelf -d "$program" | grep -q 'BIND_NOW' || { echo "$package is not linked with -z now"; exit 1; }
    # Not its control-flow check: Debian 12's hardening-check finds no
    # control-flow protection in any program, Debian's own included.
    hardening-check --quiet --nocfprotection "$program" || { hardening-check "$program"; exit 1; }
done
if lintian --pedantic "${debs[@]}" 2>/dev/null | grep -E 'hardening'; then
    echo "lintian finds the programs not hardened"
    exit 1
fi
# Every program has its page, and it matches the program's --help.
for program in "${packages[@]}"; do
    page=$(MANPATH="$work/root/usr/share/man" man -w "$program") || { echo "man finds no $program"; exit 1; }
    text=$(zcat "$page")
    # It names its installed guide, which is there.
    for doc in $(grep -o '/usr/share/doc/[^ ]*\.md' <<<"${text//\\-/-}"); do
        [ -f "$work/root$doc" ] || { echo "$program's page names $doc, which its package lacks"; exit 1; }
    done
    grep -q "/usr/share/doc/" <<<"$text" || { echo "$program's page names no installed guide"; exit 1; }
    for option in $("$work/root/usr/bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "${option//-/\\-}" <<<"$text" || grep -qF -- "$option" <<<"$text" ||
            { echo "$program's page lacks $option of its --help"; exit 1; }
    done
done
echo "packages ok: $(cd "$work/out" && ls ./*.deb | xargs -n1 basename | tr '\n' ' ')"
