#!/usr/bin/env bash
# A throwaway MariaDB server: its own data folder, loopback only, its own
# socket. Makes the database "vorlane" and the user "vorlane".
#
#   mariadb-sandbox.sh start DIR PORT PASSWORD
#   mariadb-sandbox.sh stop DIR
#   mariadb-sandbox.sh halt DIR         stop the server, keep its data
#   mariadb-sandbox.sh resume DIR PORT  start it again on the same data
# With VORLANE_SANDBOX_TIME_ZONE set (such as +05:00) the server keeps that
# time zone, whatever the machine's. With VORLANE_SANDBOX_TLS_DIR set (a
# folder with ca.pem, server.pem and server-key.pem) it takes TCP clients
# over TLS only; its socket stays open to root for the scripts.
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
    local port=$1
    mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/data" \
        --socket="$dir/mysqld.sock" --port="$port" --bind-address=127.0.0.1 \
        --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
        --skip-name-resolve ${VORLANE_SANDBOX_TIME_ZONE:+--default-time-zone="$VORLANE_SANDBOX_TIME_ZONE"} \
        ${VORLANE_SANDBOX_TLS_DIR:+--ssl-ca="$VORLANE_SANDBOX_TLS_DIR/ca.pem" \
            --ssl-cert="$VORLANE_SANDBOX_TLS_DIR/server.pem" --ssl-key="$VORLANE_SANDBOX_TLS_DIR/server-key.pem" \
            --require-secure-transport=ON} \
        >/dev/null 2>&1 &
    for _ in $(seq 1 150); do
        mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "MariaDB did not start; see $dir/error.log" >&2
    return 1
}

start() {
    local port=${1:?port} password=${2:?password}
    stop
    mkdir -p "$dir/data"
    mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" \
        --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
    serve "$port"
    mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS vorlane;
CREATE USER IF NOT EXISTS 'vorlane'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS 'vorlane'@'localhost' IDENTIFIED BY '$password';
GRANT CREATE, INSERT, SELECT, DROP, DELETE ON vorlane.* TO 'vorlane'@'127.0.0.1';
GRANT CREATE, INSERT, SELECT, DROP, DELETE ON vorlane.* TO 'vorlane'@'localhost';
SQL
}

case "$command" in
start) shift 2; start "$@" ;;
stop) stop ;;
halt) halt ;;
resume) serve "${3:?port}" ;;
*) echo "usage: $0 start DIR PORT PASSWORD | stop DIR | halt DIR | resume DIR PORT" >&2; exit 2 ;;
esac
