#!/usr/bin/env bash
# A throwaway MariaDB server: its own data folder, loopback only, its own
# socket. Makes the database "vorlane" and the user "vorlane".
#
#   mariadb-sandbox.sh start DIR PORT PASSWORD
#   mariadb-sandbox.sh stop DIR
#   mariadb-sandbox.sh halt DIR         stop the server, keep its data
#   mariadb-sandbox.sh resume DIR PORT  start it again on the same data
#   mariadb-sandbox.sh follow DIR PRIMARY_PORT
#                                       make it a read-only replica of the
#                                       sandbox on that port (both started
#                                       with VORLANE_SANDBOX_SERVER_ID set)
# With VORLANE_SANDBOX_TIME_ZONE set (such as +05:00) the server keeps that
# time zone, whatever the machine's. With VORLANE_SANDBOX_TLS_DIR set (a
# folder with ca.pem, server.pem and server-key.pem) it takes TCP clients
# over TLS only; its socket stays open to root for the scripts. With
# VORLANE_SANDBOX_SERVER_ID set it has that server id and a binary log, and
# a user "replica" for a replica's connection; VORLANE_SANDBOX_NO_BINLOG set
# as well leaves the binary log out (a replica that writes none).
set -euo pipefail

command=${1:?start or stop}
dir=${2:?folder}

halt() {
    if [ -f "$dir/mysqld.pid" ]; then
        local pid
        pid=$(cat "$dir/mysqld.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/mysqld.pid"
    fi
}

stop() {
    halt
    rm -rf "$dir"
}

serve() {
    local port=$1 replication=()
    if [ -n "${VORLANE_SANDBOX_SERVER_ID:-}" ]; then
        replication=(--server-id="$VORLANE_SANDBOX_SERVER_ID")
        [ -n "${VORLANE_SANDBOX_NO_BINLOG:-}" ] || replication+=(--log-bin="$dir/binlog" --binlog-format=ROW)
    fi
    mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/data" --tmpdir="$dir/tmp" \
        --socket="$dir/mysqld.sock" --port="$port" --bind-address=127.0.0.1 \
        --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
        --skip-name-resolve --innodb-log-file-size=16M "${replication[@]}" ${VORLANE_SANDBOX_TIME_ZONE:+--default-time-zone="$VORLANE_SANDBOX_TIME_ZONE"} \
        ${VORLANE_SANDBOX_TLS_DIR:+--ssl-ca="$VORLANE_SANDBOX_TLS_DIR/ca.pem" \
            --ssl-cert="$VORLANE_SANDBOX_TLS_DIR/server.pem" --ssl-key="$VORLANE_SANDBOX_TLS_DIR/server-key.pem" \
            --require-secure-transport=ON} \
        >/dev/null 2>&1 &
    local server=$!
    # Two minutes: a machine busy with the whole suite starts it slowly. A
    # server that has ended (its port taken, its disk full) is said at once.
    for _ in $(seq 1 600); do
        mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1 && return 0
        kill -0 "$server" 2>/dev/null || break
        sleep 0.2
    done
    echo "MariaDB did not start on port $port:" >&2
    tail -n 20 "$dir/error.log" >&2 || true
    return 1
}

start() {
    local port=${1:?port} password=${2:?password}
    stop
    # A folder of its own for temporary tables: servers sharing /tmp, the
    # suite's dozen, take each other's files (mariadb-install-db fails on
    # "Unknown table 'mysql.tmp_user_sys'").
    mkdir -p "$dir/data" "$dir/tmp"
    (umask 077 && echo "$password" >"$dir/password")
    if ! mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" --tmpdir="$dir/tmp" \
        --auth-root-authentication-method=socket --skip-test-db --innodb-log-file-size=16M \
        >"$dir/install.log" 2>&1; then
        echo "mariadb-install-db failed:" >&2
        head -n 8 "$dir/install.log" >&2
        return 1
    fi
    serve "$port"
    mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS vorlane;
CREATE USER IF NOT EXISTS 'vorlane'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS 'vorlane'@'localhost' IDENTIFIED BY '$password';
GRANT CREATE, INSERT, SELECT, DROP, DELETE ON vorlane.* TO 'vorlane'@'127.0.0.1';
GRANT CREATE, INSERT, SELECT, DROP, DELETE ON vorlane.* TO 'vorlane'@'localhost';
SQL
    if [ -n "${VORLANE_SANDBOX_SERVER_ID:-}" ]; then
        mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE USER IF NOT EXISTS 'replica'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT REPLICATION SLAVE ON *.* TO 'replica'@'127.0.0.1';
SQL
    fi
}

# Replicates everything the primary logged since it started (the set-up
# above again, which changes nothing here), read-only for its clients.
follow() {
    local primary=${1:?primary port} password
    password=$(cat "$dir/password")
    mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
SET GLOBAL read_only = 1;
CHANGE MASTER TO MASTER_HOST = '127.0.0.1', MASTER_PORT = $primary, MASTER_USER = 'replica',
    MASTER_PASSWORD = '$password', MASTER_USE_GTID = slave_pos;
START SLAVE;
SQL
    for _ in $(seq 1 100); do
        mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot -e "SHOW SLAVE STATUS\G" |
            grep -q "Slave_SQL_Running_State: Slave has read all relay log" && return 0
        sleep 0.2
    done
    echo "The replica did not catch up; see $dir/error.log" >&2
    return 1
}

case "$command" in
start) shift 2; start "$@" ;;
stop) stop ;;
halt) halt ;;
resume) serve "${3:?port}" ;;
follow) follow "${3:?primary port}" ;;
*) echo "usage: $0 start DIR PORT PASSWORD | stop DIR | halt DIR | resume DIR PORT | follow DIR PRIMARY_PORT" >&2; exit 2 ;;
esac
