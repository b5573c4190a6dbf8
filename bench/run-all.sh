#!/usr/bin/env bash
# Builds and runs every benchmark, each beside a baseline measured in the
# same run, and ends with one summary table of the ratios.
#   IDLE_SECONDS (60), IDLE_RUNS (3), LOGGER_RUNS (5), STARTUP_RUNS (15), POLL_EXCHANGES (3000),
#   LOGGING_CYCLES (300), WEB_LOAD_SECONDS (60), CLUSTER_LOGGERS (50), CLUSTER_SECONDS (300)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLANE_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
VORLANE_BUILD_DIR=$build "$top/scripts/build.sh" >/dev/null
work=$(mktemp -d /tmp/vorlane-bench.XXXXXX)
trap '"$top/scripts/mariadb-sandbox.sh" stop "$work/db"; rm -rf "$work"' EXIT
export VORLANE_BENCH_DB_PASSWORD=bench
export MYSQL_TCP_PORT=${VORLANE_BENCH_DB_PORT:-33408}
"$top/scripts/mariadb-sandbox.sh" start "$work/db" "$MYSQL_TCP_PORT" "$VORLANE_BENCH_DB_PASSWORD"
export QT_QPA_PLATFORM=offscreen
bench=$build/bench

compare() { # what program baseline unit [goal: the highest ratio that meets it]
    awk -v w="$1" -v p="$2" -v b="$3" -v u="$4" -v g="${5:-}" \
        'BEGIN { printf "%-26s program %12.1f %-4s baseline %12.1f %-4s ratio %5.2f%s\n", w, p, u, b, u,
                 (b > 0 ? p / b : 0), (g == "" ? "" : sprintf("  goal %.2f", g)) }'
}

median_ms() { # command...: wall time of whole runs, the median in ms
    local runs=${STARTUP_RUNS:-15} times=()
    for _ in $(seq 1 "$runs"); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

{
    "$bench/bench_poll" "${POLL_EXCHANGES:-3000}"
    "$bench/bench_logging" "${LOGGING_CYCLES:-300}"
    "$bench/bench_backlog"
    "$bench/bench_seal_verify"
    "$bench/bench_restore"
    "$bench/bench_list"
    "$bench/bench_stall" "$work/db/mysqld.pid"

    seconds=${IDLE_SECONDS:-60}
    runs=${IDLE_RUNS:-3}
    echo "idle cost over ${seconds} s: the program polling the simulator beside a bare widget with a 1 s clock," \
        "median of ${runs} alternating runs"
    "$build/tools/vorlane-sim" --walk --link "$work/sim" >/dev/null 2>&1 &
    sim=$!
    sleep 0.5
    for _ in $(seq 1 "$runs"); do
        "$bench/bench_idle" program "$seconds" "$work/sim" >>"$work/idle-program.txt" 2>/dev/null
        "$bench/bench_idle" minimal "$seconds" >>"$work/idle-minimal.txt" 2>/dev/null
    done
    kill "$sim"
    median_field() { # file field
        awk -v f="$2" '{ for (i = 1; i < NF; i++) if ($i == f) print $(i + 1) }' "$1" |
            sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
    }
    compare "idle CPU (${seconds} s)" "$(median_field "$work/idle-program.txt" cpu_s | awk '{ print $1 * 1000 }')" \
        "$(median_field "$work/idle-minimal.txt" cpu_s | awk '{ print $1 * 1000 }')" ms
    compare "idle CPU each second" "$(median_field "$work/idle-program.txt" settled_cpu_ms_per_s)" \
        "$(median_field "$work/idle-minimal.txt" settled_cpu_ms_per_s)" ms
    compare "idle peak memory" "$(median_field "$work/idle-program.txt" maxrss_kib)" \
        "$(median_field "$work/idle-minimal.txt" maxrss_kib)" KiB

    runs=${LOGGER_RUNS:-5}
    echo "vorlane-logger over ${seconds} s polling the simulator (one logging cycle at start)," \
        "beside a bare C loop doing the same exchange, median of ${runs} alternating runs (goal: memory 16 MB," \
        "CPU 3x each second once started); its first 10 s apart"
    printf '[client]\nhost=127.0.0.1\nuser=vorlane\npassword=%s\ndatabase=vorlane\n' \
        "$VORLANE_BENCH_DB_PASSWORD" >"$work/bench.cnf"
    chmod 600 "$work/bench.cnf"
    "$build/tools/vorlane-sim" --walk --link "$work/sim" >/dev/null 2>&1 &
    sim=$!
    sleep 0.5
    cost() { # command...: CPU ms and peak resident KiB of a run of $seconds, then CPU ms in its first 10 s
        "$@" >/dev/null 2>&1 &
        local pid=$! cpu_ns started_ns
        sleep 10
        # schedstat counts nanoseconds on the CPU, finer than the clock ticks of stat.
        started_ns=$(awk '{ print $1 }' "/proc/$pid/schedstat")
        sleep $((seconds - 10))
        cpu_ns=$(awk '{ print $1 }' "/proc/$pid/schedstat")
        awk -v ns="$cpu_ns" -v s="$started_ns" '/^VmHWM/ { print ns / 1e6, $2, s / 1e6 }' "/proc/$pid/status"
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    }
    each_second() { # file: the median CPU ms per second after the first 10 s
        awk -v s="$seconds" '{ print ($1 - $3) / (s - 10) }' "$1" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
    }
    # The same logger serving its metrics, scraped every second (bash's own
    # /dev/tcp, so no HTTP client is needed).
    metrics_port=${VORLANE_BENCH_METRICS_PORT:-33409}
    scrape() {
        while sleep 1; do
            # In a subshell: exec's failed redirection (nobody listening
            # yet) would end the loop's own shell.
            (exec 3<>"/dev/tcp/127.0.0.1/$metrics_port" && printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3 &&
                grep -c '^vorlane_' <&3 >>"$work/scrapes") 2>/dev/null || true
        done
    }
    logger=("$build/logger/vorlane-logger" --port "$work/sim" --defaults-file "$work/bench.cnf" --journal "$work/journal")
    # A few tens of milliseconds over a minute: alternating runs, and the median.
    for _ in $(seq 1 "$runs"); do
        cost "${logger[@]}" >>"$work/logger.txt"
        cost "$bench/bench_bare_poll" "$work/sim" >>"$work/bare.txt"
        scrape &
        scraper=$!
        cost "${logger[@]}" --metrics "127.0.0.1:$metrics_port" >>"$work/metrics.txt"
        kill "$scraper"
    done
    median_column() { # file column
        awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
    }
    logger_cpu=$(median_column "$work/logger.txt" 1) logger_kib=$(median_column "$work/logger.txt" 2)
    bare_cpu=$(median_column "$work/bare.txt" 1) bare_kib=$(median_column "$work/bare.txt" 2)
    metrics_cpu=$(median_column "$work/metrics.txt" 1) metrics_kib=$(median_column "$work/metrics.txt" 2)
    kill "$sim"
    compare "logger CPU (${seconds} s)" "$logger_cpu" "$bare_cpu" ms
    compare "logger CPU each second" "$(each_second "$work/logger.txt")" "$(each_second "$work/bare.txt")" ms 3
    compare "logger CPU first 10 s" "$(median_column "$work/logger.txt" 3)" "$(median_column "$work/bare.txt" 3)" ms
    compare "logger peak memory" "$logger_kib" "$bare_kib" KiB
    # Beside the goal itself: below 1 is within 16 MB.
    compare "logger memory vs 16 MB" "$logger_kib" 16384 KiB 1
    echo "the same logger serving /metrics, scraped every second ($(awk '$1 > 0' "$work/scrapes" | wc -l) scrapes" \
        "answered), beside it without (goal: CPU 1.5x, memory +3 MB)"
    compare "logger metrics CPU" "$metrics_cpu" "$logger_cpu" ms 1.5
    compare "logger metrics memory" "$metrics_kib" "$logger_kib" KiB
    compare "logger metrics +memory" "$(awk -v a="$metrics_kib" -v b="$logger_kib" 'BEGIN { print a - b }')" 3072 KiB

    echo "vorlane-history on ten years of five-minute readings (1,051,200 rows), median of 3," \
        "beside the mariadb client fetching the same rows into /dev/null, and both writing a file (goal: chart 1.5x, CSV 1.5x, 150 MB)"
    client=(mariadb --no-defaults -h127.0.0.1 -P"$MYSQL_TCP_PORT" -uvorlane -p"$VORLANE_BENCH_DB_PASSWORD" vorlane)
    "${client[@]}" -e "DROP TABLE IF EXISTS web_temperature1"
    "$top/scripts/seed-history.sh" 0 "${client[@]:1}" # the table alone
    "${client[@]}" -e "INSERT INTO web_temperature1(date,time,temperature)
        SELECT DATE(ts), TIME(ts), REPLACE(FORMAT(20 + 5 * SIN(seq / 2000) + (seq % 7) / 10, 1), '.', ',')
        FROM (SELECT seq, NOW() - INTERVAL (1051200 - seq) * 300 SECOND AS ts FROM seq_0_to_1051199) s"
    # The thermostat changed once a month: its steps drawn on every chart.
    "${client[@]}" -e "DROP TABLE IF EXISTS web_temperature1_thresholds;
        CREATE TABLE web_temperature1_thresholds (ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY, date DATE NOT NULL,
            time TIME NOT NULL, th DECIMAL(4,1) NOT NULL, tl DECIMAL(4,1) NOT NULL);
        INSERT INTO web_temperature1_thresholds(date,time,th,tl) SELECT DATE(ts), TIME(ts), 24 + seq % 3, 16
        FROM (SELECT seq, NOW() - INTERVAL (120 - seq) MONTH AS ts FROM seq_0_to_119) s"
    history_query="(SELECT ID,date,time,temperature FROM web_temperature1 ORDER BY ID LIMIT 18446744073709551615)
        UNION ALL (SELECT -(ID + 1),date,time,CONCAT(th,' ',tl) FROM web_temperature1_thresholds)"
    bare_ms=$(STARTUP_RUNS=3 median_ms "${client[@]}" -B -N -e "$history_query")
    history_options=(--host 127.0.0.1 --user vorlane --database vorlane --defaults-file "$work/bench.cnf"
        --time-zone Europe/Paris)
    csv_ms=$(STARTUP_RUNS=3 median_ms "$build/history/vorlane-history" --csv /dev/null "${history_options[@]}")
    # As a user runs them: each whole process writing a file.
    bare_file_ms=$(STARTUP_RUNS=3 median_ms sh -c '"$@" > "$0"' "$work/bare.csv" "${client[@]}" -B -N -e "$history_query")
    csv_file_ms=$(STARTUP_RUNS=3 median_ms "$build/history/vorlane-history" --csv "$work/history.csv" \
        "${history_options[@]}")
    rm -f "$work/bare.csv" "$work/history.csv"
    for _ in 1 2 3; do "$bench/bench_history" >>"$work/history.txt"; done
    compare "history chart, all" "$(median_field "$work/history.txt" chart_ms)" "$bare_ms" ms
    compare "history CSV, all" "$csv_ms" "$bare_ms" ms 1.5
    compare "history CSV to a file" "$csv_file_ms" "$bare_file_ms" ms 1.5
    # Beside the goal itself: below 1 is within it.
    compare "history peak memory" "$(median_field "$work/history.txt" maxrss_kib)" 153600 KiB

    echo "vorlane-history --report on the same rows, median of 5: a month's beside the mariadb client fetching" \
        "the month piped into Qt drawing its points on a PDF page (goal 1.5x); a year's beside the client's" \
        "bare fetch of the year (goal 2x)"
    month_from=$(date -d '-30 days' +%F) year_from=$(date -d '-365 days' +%F) today=$(date +%F)
    days_query() { echo "SELECT date,time,temperature FROM web_temperature1 WHERE date BETWEEN '$1' AND '$today'"; }
    report() { "$build/history/vorlane-history" --report --from "$1" --to "$today" --pdf "$work/report.pdf" \
        "${history_options[@]}" --locale fr_FR; }
    month_report_ms=$(STARTUP_RUNS=5 median_ms report "$month_from")
    month_bare_ms=$(STARTUP_RUNS=5 median_ms sh -c 'draw=$0 out=$1; shift; "$@" | "$draw" "$out"' \
        "$bench/bench_report_draw" "$work/bare.pdf" "${client[@]}" -B -N -e "$(days_query "$month_from")")
    year_report_ms=$(STARTUP_RUNS=5 median_ms report "$year_from")
    year_bare_ms=$(STARTUP_RUNS=5 median_ms "${client[@]}" -B -N -e "$(days_query "$year_from")")
    compare "report, a month" "$month_report_ms" "$month_bare_ms" ms 1.5
    compare "report, a year" "$year_report_ms" "$year_bare_ms" ms 2

    echo "vorlane-web on the same rows: the first series of everything at 1,000 points, and each day's figures of the ten years from a fresh server, beside the same bare" \
        "fetch (goal 1.5x); 600 later series of any range from memory while rows are added (goal: 99th" \
        "percentile 50 ms); 100 clients each asking for the newest reading and a day's series every second" \
        "for ${WEB_LOAD_SECONDS:-60} s (goal: no error, 99th percentile 100 ms, 200 MB, one query per 5 s)"
    "$bench/bench_web" "$build/web/vorlane-web" --defaults-file "$work/bench.cnf" --time-zone Europe/Paris \
        -- "${client[@]}" >"$work/web.txt"
    cat "$work/web.txt"
    compare "web first series, all" "$(median_field "$work/web.txt" first_series_ms)" "$bare_ms" ms 1.5
    compare "web days of ten years" "$(median_field "$work/web.txt" days_ms)" "$bare_ms" ms 1.5
    compare "web later series p99" "$(median_field "$work/web.txt" later_p99_ms)" 50 ms 1
    compare "web 100 clients p99" "$(median_field "$work/web.txt" load_p99_ms)" 100 ms 1
    compare "web 100 clients errors" "$(median_field "$work/web.txt" load_errors)" 1 n 0
    echo "vorlane-web and slow clients, each sending its request a byte every 3 s: how many keep a normal" \
        "request waiting past 2 s, beside its 32 HTTP threads (each cut off after 10 s)"
    /usr/bin/python3 "$top/bench/web-slow-clients.py" "$build/web/vorlane-web" --defaults-file "$work/bench.cnf" \
        >"$work/slow.txt"
    cat "$work/slow.txt"
    compare "web slow clients to stall" "$(median_field "$work/slow.txt" slow_clients_to_stall)" 32 n
    compare "web memory vs 200 MB" "$(median_field "$work/web.txt" maxrss_kib)" 204800 KiB 1
    compare "web queries per 5 s" "$(median_field "$work/web.txt" queries_per_period)" 1 n 1

    echo "the page in headless Chromium on loopback, opened on a year of the same record, each run against" \
        "a vorlane-web started afresh, median of 3 (goal: 300 KB; the value within 1 s, the year's chart 1 s later, with the year before and the band too)"
    /usr/bin/python3 "$top/bench/web-page.py" "$build/web/vorlane-web" "$work/bench.cnf" 3 >"$work/page.txt"
    cat "$work/page.txt"
    compare "page weight vs 300 KB" "$(median_field "$work/page.txt" page_kib)" 300 KiB 1
    compare "page value shown" "$(median_field "$work/page.txt" value_ms)" 1000 ms 1
    compare "page year chart" "$(median_field "$work/page.txt" year_chart_ms)" 1000 ms 1
    compare "page year with the year before" "$(median_field "$work/page.txt" compare_chart_ms)" 1000 ms 1

    echo "vorlane-logger on three Galera nodes: the node in use killed and brought back three times (goal:" \
        "the next reading stored on another node by the next cycle); ${CLUSTER_LOGGERS:-50} loggers with their" \
        "simulators and tables at a 10 s interval for ${CLUSTER_SECONDS:-300} s, the node in use killed halfway" \
        "and back 30 s later, beside the same loggers on one plain server (goal: rows = readings taken, each once," \
        "on every node); then a primary whose replica stops applying, killed 30 s later and the replica" \
        "promoted (goal: no reading lost, beside the replica's lag)"
    /usr/bin/python3 "$top/bench/cluster-load.py" "$top" "$build" "$work" "${CLUSTER_LOGGERS:-50}" \
        "${CLUSTER_SECONDS:-300}" >"$work/cluster.txt"
    cat "$work/cluster.txt"
    cluster() { median_field "$work/cluster.txt" "$1"; }
    compare "cluster failover, cycles" "$(cluster failover_cycles_max)" 1 n 1
    compare "cluster rows+waiting/taken" "$(($(cluster galera_rows) + $(cluster galera_waiting)))" \
        "$(cluster galera_taken)" n 1
    compare "cluster rows twice" "$(cluster galera_twice)" 1 n 0
    compare "cluster nodes equal" "$(cluster galera_nodes_equal)" 1 n 1
    compare "cluster cycle median" "$(cluster galera_cycle_p50_ms)" "$(cluster plain_cycle_p50_ms)" ms
    compare "cluster cycle p99" "$(cluster galera_cycle_p99_ms)" "$(cluster plain_cycle_p99_ms)" ms
    compare "cluster CPU per row" "$(cluster galera_cpu_ms_per_row)" "$(cluster plain_cpu_ms_per_row)" ms
    # Beside what the replica lacked when promoted: what was lost before readings were held.
    compare "async failover lost" "$(cluster async_missing)" "$(cluster async_lag)" n 0
    compare "async failover twice" "$(cluster async_twice)" 1 n 0

    # A figure, not a gate: the journal's code beside the 2,000 lines of its
    # hand-written file format before it moved onto SQLite.
    compare "journal/ lines" "$(cat "$top"/journal/*.cpp "$top"/journal/*.h | wc -l)" 2000 n

    echo "start-up to the window shown, median of ${STARTUP_RUNS:-15} runs (offscreen)"
    compare "start-up" "$(median_ms "$bench/bench_startup" program)" \
        "$(median_ms "$bench/bench_startup" minimal)" ms
} 2>/dev/null | tee "$work/out.txt"

echo
echo "Summary"
grep -E " ratio " "$work/out.txt"
