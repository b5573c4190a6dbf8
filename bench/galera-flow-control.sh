#!/usr/bin/env bash
# Does max_statement_time end an INSERT that Galera's flow control holds?
# Not a test: a measurement, run by hand, whose answer decides how long the
# logger waits on a reading in doubt sent to a Galera node.
#
# Two sandbox nodes on loopback. Node 2's applier is blocked by a table lock
# held on node 2 (FLUSH TABLES ... WITH READ LOCK), with gcs.fc_limit at 1:
# writes on node 1 pile up in node 2's receive queue until flow control
# pauses the cluster. Then one INSERT goes to node 1 under
# SET STATEMENT max_statement_time = 2, and its time and outcome are printed.
#   bench/galera-flow-control.sh [DIR] [BASE_PORT]   (root, or the mysql user)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-/tmp/vorlane-flow-control}
base=${2:-25000}
sandbox=$top/scripts/galera-sandbox.sh
mkdir -p "$dir" && chmod 755 "$dir"
trap '"$sandbox" stop "$dir/cluster" >/dev/null 2>&1 || true' EXIT
"$sandbox" start "$dir/cluster" 2 "$base" flow-control >/dev/null

sql() { # node statement
    "$sandbox" sql "$dir/cluster" "$1" <<<"$2"
}
status() { # node variable
    sql "$1" "SHOW GLOBAL STATUS LIKE '$2'" | cut -f2
}

sql 1 "CREATE TABLE vorlane.web_temperature1 (ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY, date DATE NOT NULL,
       time TIME NOT NULL, temperature VARCHAR(20) NOT NULL) ENGINE = InnoDB"
sql 2 "SET GLOBAL wsrep_provider_options = 'gcs.fc_limit=1; gcs.fc_factor=1.0'"

# Node 2's applier stops at the lock, held by a client left open.
coproc HOLDER { mariadb --no-defaults --socket="$dir/cluster/node2/mysqld.sock" -uroot -N -B --unbuffered; }
echo "FLUSH TABLES vorlane.web_temperature1 WITH READ LOCK; SELECT 'locked';" >&"${HOLDER[1]}"
read -r -t 10 answer <&"${HOLDER[0]}" && [ "$answer" = locked ] || { echo "node 2 did not lock" >&2; exit 1; }

insert="INSERT INTO vorlane.web_temperature1 (date, time, temperature) VALUES (CURDATE(), CURTIME(), '21,5')"
# Fill node 2's queue past its limit; each of these may itself be held.
for _ in 1 2 3 4; do timeout 5 "$sandbox" sql "$dir/cluster" 1 <<<"$insert" || true; done
echo "node 2 receive queue: $(status 2 wsrep_local_recv_queue), flow control paused so far: $(status 1 wsrep_flow_control_paused_ns) ns"

start=$(date +%s%N)
outcome=$(timeout 40 "$sandbox" sql "$dir/cluster" 1 2>&1 <<<"SET STATEMENT max_statement_time = 2 FOR $insert" &&
    echo "stored" || echo "ended: $?")
took=$((($(date +%s%N) - start) / 1000000))
echo "INSERT under max_statement_time = 2 while flow control holds the cluster: $took ms, $outcome"

held=$(sql 1 'SELECT COUNT(*) FROM vorlane.web_temperature1')
echo "UNLOCK TABLES;" >&"${HOLDER[1]}"
exec {HOLDER[1]}>&-
wait "$HOLDER_PID" 2>/dev/null || true
sleep 2
echo "rows on node 1 while the cluster was held: $held; once node 2's lock was released: $(sql 1 'SELECT COUNT(*) FROM vorlane.web_temperature1')"
echo "(a row more after the release is an INSERT that outlived both its limit and its client)"
