#!/usr/bin/env bash
# Builds Vorlane and starts it beside a simulated thermometer on a
# pseudo-terminal and a throwaway local MariaDB. Closing the window stops
# both and removes what they made, journal included.
#   run.sh            the window
#   run.sh --logger   the logger instead, in this terminal; Ctrl-C ends it
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "==> $*"; }
program=window
case "${1:-}" in
    "") ;;
    --logger) program=logger ;;
    *) echo "usage: $0 [--logger]" >&2; exit 2 ;;
esac

step "Checking the Debian packages needed to build and run (installing the missing ones)"
"$top/scripts/install-deps.sh" run
build=${VORLANE_BUILD_DIR:-$top/build}
targets="vorlane vorlane-sim"
[ "$program" = logger ] && targets="vorlane-logger vorlane-sim"
step "Building the $program and the simulator in $build"
VORLANE_BUILD_DIR=$build VORLANE_TARGETS="$targets" \
    "$top/scripts/build.sh" -DVORLANE_TESTS=OFF -DVORLANE_BENCH=OFF

# The first port from $1 on that nothing listens on: a second demo, or a
# test run, on the same machine takes the next.
free_port() {
    local port
    for port in $(seq "$1" $(($1 + 99))); do
        ss -ltnH "sport = :$port" | grep -q . || { echo "$port"; return; }
    done
    echo "no free port from $1 to $(($1 + 99))" >&2
    return 1
}

work=$(mktemp -d /tmp/vorlane-demo.XXXXXX)
link=$work/thermometer
db_port=${VORLANE_DEMO_DB_PORT:-$(free_port 33406)}
vnc_port=${VORLANE_DEMO_VNC_PORT:-$(free_port 5900)}
password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${screen_dir:-}" ] && "$top/scripts/demo-screen.sh" stop "$screen_dir"
    "$top/scripts/mariadb-sandbox.sh" stop "$work/db" || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

step "Starting the simulated thermometer on $link"
"$build/tools/vorlane-sim" --link "$link" --walk >"$work/sim.log" 2>&1 &
pids+=($!)
step "Starting a throwaway MariaDB on 127.0.0.1:$db_port"
"$top/scripts/mariadb-sandbox.sh" start "$work/db" "$db_port" "$password"

# The program connects on the client library's default port; point the
# library (not the program) at the demo server.
export MYSQL_TCP_PORT=$db_port
# The readings waiting for the demo's server live and go with its folder:
# the next demo's new database must not get this one's.
export VORLANE_JOURNAL_DIR=$work/journal

if [ "$program" = logger ]; then
    options=$work/client.cnf
    (umask 077 && printf '[client]\nhost = 127.0.0.1\nport = %s\nuser = vorlane\npassword = %s\ndatabase = vorlane\n' \
        "$db_port" "$password" >"$options")
    cat <<TEXT

  Simulated thermometer: $link (21.5 °C, wandering by half degrees).
  The logger stores a reading at once, then every 60 s, and prints a line each time.
  See the rows from another terminal:
    mariadb --defaults-file=$options -e 'SELECT * FROM web_temperature1'
  Ctrl-C stops the logger, the simulator and the database.

TEXT
    step "Starting the logger"
    "$build/logger/vorlane-logger" --port "$link" --defaults-file "$options" --interval 60 || true
    exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    step "No display: starting a virtual screen, served over VNC on the loopback address only"
    screen_dir=$work/screen
    DISPLAY=$("$top/scripts/demo-screen.sh" start "$screen_dir" "$vnc_port")
    export DISPLAY
    echo "    Connect a VNC viewer to localhost:$vnc_port (from another machine: ssh -L $vnc_port:localhost:$vnc_port)."
fi

cat <<TEXT

  Simulated thermometer: $link (21.5 °C, wandering by half degrees),
  already chosen as the port ("Configurer" shows it).
  1. "Ouvrir Port COM": the temperature, date and time refresh every second.
  2. "Serveur MySQL": Hôte 127.0.0.1, Utilisateur vorlane,
     Mot de passe $password, Base de données vorlane; then "Connecter".
  Close the window to stop the simulator and the database.

TEXT
step "Starting the window"
"$build/app/vorlane" --port "$link"
