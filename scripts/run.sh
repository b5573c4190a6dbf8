#!/usr/bin/env bash
# Builds Vorlane and starts it beside a simulated thermometer on a
# pseudo-terminal and a throwaway local MariaDB. Closing the window stops
# both and removes what they made.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${VORLANE_BUILD_DIR:-$top/build}
VORLANE_BUILD_DIR=$build "$top/scripts/build.sh" >/dev/null

work=$(mktemp -d /tmp/vorlane-demo.XXXXXX)
link=/tmp/vorlane-sim
db_port=${VORLANE_DEMO_DB_PORT:-33406}
password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
sim_pid=""

cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    "$top/scripts/mariadb-sandbox.sh" stop "$work/db" || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$build/tools/vorlane-sim" --link "$link" --walk >"$work/sim.log" 2>&1 &
sim_pid=$!
echo "Starting a throwaway MariaDB on 127.0.0.1:$db_port ..."
"$top/scripts/mariadb-sandbox.sh" start "$work/db" "$db_port" "$password"

# The program connects on the client library's default port; point the
# library (not the program) at the demo server.
export MYSQL_TCP_PORT=$db_port

platform=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    platform=(-platform vnc:size=640x720:port=5900)
    echo "No display here: the window is served over VNC on localhost:5900."
fi

cat <<TEXT

  Simulated thermometer: $link (21.5 °C, wandering by half degrees),
  already chosen as the port ("Configurer" shows it).
  1. "Ouvrir Port COM": the temperature, date and time refresh every second.
  2. "Serveur MySQL": Hôte 127.0.0.1, Utilisateur vorlane,
     Mot de passe $password, Base de données vorlane; then "Connecter".
  Close the window to stop the simulator and the database.

TEXT
"$build/app/vorlane" --port "$link" "${platform[@]}"
