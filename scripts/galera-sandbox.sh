#!/usr/bin/env bash
# A throwaway Galera cluster on loopback: N MariaDB nodes, each with its own
# data folder and ports (node i: SQL BASE+10(i-1), then group +1, IST +2,
# SST +3). Run as the mysql user when started by root (the rsync state
# transfer refuses a root-owned target). Makes the database "vorlane" and
# the user "vorlane", as mariadb-sandbox.sh does.
#
#   galera-sandbox.sh start DIR N BASE PASSWORD   a new cluster of N nodes
#   galera-sandbox.sh kill DIR I                  SIGKILL node I
#   galera-sandbox.sh halt DIR I                  stop node I cleanly
#   galera-sandbox.sh resume DIR I                start node I again; it rejoins
#   galera-sandbox.sh bootstrap DIR I             make node I, left alone outside any
#                                                 majority, a cluster of its own again
#   galera-sandbox.sh sql DIR I                   the node's client as root (stdin)
#   galera-sandbox.sh stop DIR                    stop every node, remove DIR
#
# start prints the nodes' addresses, the user and an option file for them
# (DIR/vorlane.cnf, the password in it).
set -euo pipefail

command=${1:?start, kill, halt, resume, bootstrap, sql or stop}
dir=${2:?folder}

owner=$(id -un)
[ "$(id -u)" -eq 0 ] && owner=mysql

node_dir() { echo "$dir/node$1"; }
sql_port() { echo $((base + 10 * ($1 - 1))); }
group_port() { echo $(($(sql_port "$1") + 1)); }

load() {
    # shellcheck disable=SC1091
    . "$dir/cluster.env"
}

members() {
    local list=() i
    for i in $(seq 1 "$nodes"); do list+=("127.0.0.1:$(group_port "$i")"); done
    local IFS=,
    echo "${list[*]}"
}

pid_of() { cat "$(node_dir "$1")/mysqld.pid" 2>/dev/null || true; }

ping_node() {
    mariadb-admin --no-defaults --socket="$(node_dir "$1")/mysqld.sock" -uroot ping >/dev/null 2>&1
}

synced() {
    local state
    state=$(mariadb --no-defaults --socket="$(node_dir "$1")/mysqld.sock" -uroot -N -B \
        -e "SHOW GLOBAL STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)
    [ "$state" = Synced ]
}

# Starts node I; extra options (--wsrep-new-cluster) after it. Waits until
# it is Synced with the cluster.
serve() {
    local i=$1
    shift
    local node port
    node=$(node_dir "$i")
    port=$(sql_port "$i")
    mariadbd --no-defaults --user="$owner" --datadir="$node/data" --tmpdir="$node/tmp" \
        --socket="$node/mysqld.sock" --port="$port" --bind-address=127.0.0.1 \
        --pid-file="$node/mysqld.pid" --log-error="$node/error.log" --skip-name-resolve \
        --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --performance-schema=OFF \
        --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
        --wsrep-on=ON --wsrep-provider=/usr/lib/galera/libgalera_smm.so \
        --wsrep-cluster-name=vorlane-sandbox --wsrep-cluster-address="gcomm://$(members)" \
        --wsrep-node-name="node$i" --wsrep-node-address="127.0.0.1:$((port + 1))" \
        --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$((port + 3))" \
        --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$((port + 1));ist.recv_addr=127.0.0.1:$((port + 2));gcache.size=32M;evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S;evs.keepalive_period=PT1S;evs.inactive_check_period=PT1S;evs.install_timeout=PT6S" \
        "$@" >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
        ping_node "$i" && synced "$i" && return 0
        sleep 0.2
    done
    echo "Galera node $i did not join; see $node/error.log" >&2
    return 1
}

halt() {
    local i=$1 signal=${2:-TERM} pid
    pid=$(pid_of "$i")
    [ -n "$pid" ] || return 0
    kill "-$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 1 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$(node_dir "$i")/mysqld.pid"
}

stop() {
    if [ -f "$dir/cluster.env" ]; then
        load
        local i
        for i in $(seq 1 "$nodes"); do halt "$i" KILL; done
    fi
    rm -rf "$dir"
}

start() {
    nodes=${1:?N} base=${2:?BASE} local_password=${3:?password}
    stop
    mkdir -p "$dir"
    if [ "$owner" != "$(id -un)" ] && ! runuser -u "$owner" -- test -x "$dir"; then
        echo "the $owner user cannot reach $dir: put the cluster in a folder it can enter" >&2
        return 1
    fi
    echo "nodes=$nodes base=$base" >"$dir/cluster.env"
    local i
    # Each node's temporary tables in a folder of its own, as the plain
    # sandbox's: servers sharing /tmp take each other's files.
    for i in $(seq 1 "$nodes"); do mkdir -p "$(node_dir "$i")/data" "$(node_dir "$i")/tmp"; done
    [ "$owner" = "$(id -un)" ] || chown -R "$owner" "$dir"
    mariadb-install-db --no-defaults --user="$owner" --datadir="$(node_dir 1)/data" \
        --tmpdir="$(node_dir 1)/tmp" --auth-root-authentication-method=socket --skip-test-db \
        >"$dir/install.log" 2>&1 || {
        echo "mariadb-install-db failed:" >&2
        head -n 8 "$dir/install.log" >&2
        return 1
    }
    [ "$owner" = "$(id -un)" ] || chown -R "$owner" "$dir"
    serve 1 --wsrep-new-cluster
    mariadb --no-defaults --socket="$(node_dir 1)/mysqld.sock" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS vorlane;
CREATE USER IF NOT EXISTS 'vorlane'@'127.0.0.1' IDENTIFIED BY '$local_password';
CREATE USER IF NOT EXISTS 'vorlane'@'localhost' IDENTIFIED BY '$local_password';
GRANT CREATE, INSERT, SELECT, DROP, DELETE, ALTER ON vorlane.* TO 'vorlane'@'127.0.0.1';
GRANT CREATE, INSERT, SELECT, DROP, DELETE, ALTER ON vorlane.* TO 'vorlane'@'localhost';
SQL
    for i in $(seq 2 "$nodes"); do serve "$i"; done
    (umask 077 && printf '[client]\nuser=vorlane\npassword=%s\ndatabase=vorlane\n' "$local_password" \
        >"$dir/vorlane.cnf")
    local list=()
    for i in $(seq 1 "$nodes"); do list+=("127.0.0.1:$(sql_port "$i")"); done
    local IFS=,
    echo "Galera sandbox: $nodes nodes at ${list[*]}"
    echo "user vorlane, database vorlane, option file $dir/vorlane.cnf"
}

# The survivor of a cluster that lost its majority takes writes again as a
# cluster of its own; the others then rejoin it with resume.
bootstrap() {
    mariadb --no-defaults --socket="$(node_dir "$1")/mysqld.sock" -uroot \
        -e "SET GLOBAL wsrep_provider_options = 'pc.bootstrap=YES'"
    for _ in $(seq 1 100); do
        synced "$1" && return 0
        sleep 0.2
    done
    echo "Galera node $1 did not become a cluster of its own; see $(node_dir "$1")/error.log" >&2
    return 1
}

case "$command" in
start) shift 2; start "$@" ;;
kill) load; halt "${3:?node}" KILL ;;
halt) load; halt "${3:?node}" ;;
resume) load; serve "${3:?node}" ;;
bootstrap) load; bootstrap "${3:?node}" ;;
sql) load; mariadb --no-defaults --socket="$(node_dir "${3:?node}")/mysqld.sock" -uroot -N -B ;;
stop) stop ;;
*) echo "usage: $0 start DIR N BASE PASSWORD | kill|halt|resume|bootstrap|sql DIR I | stop DIR" >&2; exit 2 ;;
esac
