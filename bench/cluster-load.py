#!/usr/bin/python3
"""vorlane-logger on a Galera cluster of three nodes on loopback, beside the
same loggers on one plain server.

Failover: one logger given the three nodes; the node in use killed (SIGKILL)
and brought back, three times; how many cycles from the kill to the next
reading stored on another node.

Asynchronous failover: a primary and its replica, up to ten loggers given
both; the replica stops applying (falling behind), the primary is killed 30 s
later and the replica promoted. Afterwards: the readings the promoted
replica lacked (its lag) and the readings missing from it in the end.

Load held: LOGGERS loggers, each with its simulated thermometer and its own
table, at their shortest interval for SECONDS; on the cluster the node in
use is killed halfway and brought back 30 s later. Afterwards: the rows of
every table on every node against the readings taken (rows plus readings
still waiting), rows stored twice, whether every node holds the same rows,
the cycle's median and 99th percentile (from the connection made to its
close, as the logger lists it), and the servers' CPU per stored row.

    cluster-load.py TOP BUILD WORK [LOGGERS] [SECONDS]

Prints lines of "name value" figures.
"""
import os
import pathlib
import selectors
import signal
import statistics
import subprocess
import sys
import tempfile
import time

top, build, work = (pathlib.Path(a) for a in sys.argv[1:4])
loggers = int(sys.argv[4]) if len(sys.argv) > 4 else 50
seconds = int(sys.argv[5]) if len(sys.argv) > 5 else 300
galera = top / "scripts/galera-sandbox.sh"
sandbox = top / "scripts/mariadb-sandbox.sh"
password = "bench-cluster"
base = int(os.environ.get("VORLANE_BENCH_CLUSTER_PORT", "33420"))
plain_port = base + 40
# Where the mysql user that runs the nodes can reach it, whatever WORK's mode.
cluster = pathlib.Path(tempfile.mkdtemp(prefix="vorlane-galera-"))
cluster.chmod(0o711)
options = work / "cluster.cnf"
options.write_text(f"[client]\nuser=vorlane\ndatabase=vorlane\npassword={password}\n")
options.chmod(0o600)


def node(i):
    return f"127.0.0.1:{base + 10 * (i - 1)}"


NODES = ",".join(node(i) for i in (1, 2, 3))


def run(*command, stdin=None):
    return subprocess.run([str(c) for c in command], input=stdin, capture_output=True, text=True,
                          check=True).stdout


def node_sql(i, statement):
    return run(galera, "sql", cluster, i, stdin=statement)


def plain_sql(statement):
    return run("mariadb", "--no-defaults", f"--socket={work / 'plain/mysqld.sock'}", "-uroot", "-N", "-B",
               stdin=statement)


TICK_NS = 1e9 / os.sysconf("SC_CLK_TCK")


def cpu_ns(pid):
    """The CPU time of all the process's threads."""
    try:
        fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * TICK_NS
    except (OSError, ValueError, IndexError):
        return None


class Logger:
    """A simulator and a logger on its own table, read line by line."""

    def __init__(self, index, host, verbose):
        self.table = f"web_temperature{index + 1}"
        link = work / f"sim{index}"
        self.sim = subprocess.Popen([build / "tools/vorlane-sim", "--link", link, "--temperature", "21.5"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if link.exists():
                break
            time.sleep(0.1)
        self.journal = work / f"journal{index}"
        self.process = subprocess.Popen(
            [build / "logger/vorlane-logger", "--port", link, "--defaults-file", options, "--journal",
             self.journal, "--interval", "10", "--table", self.table, "--host", host] +
            (["--verbose"] if verbose else []),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []  # (when, line), each as it came
        self.partial = b""

    def take(self, data):
        """Lines read unbuffered: each timed when its bytes arrived."""
        now = time.monotonic()
        *complete, self.partial = (self.partial + data).split(b"\n")
        self.lines += [(now, line.decode(errors="replace")) for line in complete]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(20)
        self.sim.terminate()
        self.sim.wait(10)

    def waiting(self):
        """Readings the journal waits with: taken and not stored (held ones are stored)."""
        pending = set()
        for path in self.journal.glob("journal-*.txt"):
            for line in path.read_text().splitlines():
                kind, _, rest = line.partition(" ")
                number = rest.split(" ", 1)[0]
                if kind in ("R", "W"):
                    pending.add(number)
                elif kind in ("D", "H", "X"):
                    pending.discard(number)
        return len(pending)


def pump(all_loggers, until, meanwhile=None):
    """Reads every logger's lines until the time given; meanwhile() runs each 0.5 s."""
    selector = selectors.DefaultSelector()
    for logger in all_loggers:
        selector.register(logger.process.stdout, selectors.EVENT_READ, logger)
    next_call = time.monotonic()
    while time.monotonic() < until:
        for key, _ in selector.select(timeout=0.2):
            key.data.take(os.read(key.fd, 65536))
        if meanwhile and time.monotonic() >= next_call:
            meanwhile()
            next_call = time.monotonic() + 0.5
    selector.close()


def failover_rounds(rounds=3):
    """Cycles from the kill of the node in use to the next reading stored."""
    logger = Logger(0, NODES, verbose=False)
    in_use, counts = 1, []
    try:
        def cycles():
            return [line for _, line in logger.lines if line.startswith(("stored", "not stored"))]

        for _ in range(rounds):
            start = len(cycles())
            deadline = time.monotonic() + 40
            while len(cycles()) < start + 2 and time.monotonic() < deadline:
                pump([logger], time.monotonic() + 1)
            run(galera, "kill", cluster, in_use)
            killed_at = len(cycles())
            deadline = time.monotonic() + 60
            stored_at = None
            while stored_at is None and time.monotonic() < deadline:
                pump([logger], time.monotonic() + 1)
                after = cycles()[killed_at:]
                stored_at = next((n + 1 for n, line in enumerate(after) if line.startswith("stored")), None)
            counts.append(stored_at or 99)
            line = cycles()[killed_at + (stored_at or 1) - 1]
            now_on = next(i for i in (1, 2, 3) if f"on {node(i)}," in line)
            run(galera, "resume", cluster, in_use)
            in_use = now_on
    finally:
        logger.stop()
    node_sql(in_use, "DROP TABLE IF EXISTS vorlane.web_temperature1")
    for journal in logger.journal.glob("*"):
        journal.unlink()
    return counts


def load(host, pids, halfway=None):
    """The loggers for the time given; figures of the run."""
    all_loggers = [Logger(i, host, verbose=True) for i in range(loggers)]
    used, last = {}, {}

    def sample():
        for pid in pids():
            value = cpu_ns(pid)
            if value is not None:
                used[pid] = used.get(pid, 0) + max(0, value - last.get(pid, value))
                last[pid] = value

    started = time.monotonic()
    sample()
    if halfway:
        pump(all_loggers, started + seconds / 2, sample)
        halfway(lambda: pump(all_loggers, time.monotonic() + 30, sample))
    pump(all_loggers, started + seconds, sample)
    for logger in all_loggers:
        logger.stop()
        logger.take(logger.process.stdout.read() + b"\n")
    sample()

    taken, durations = 0, []
    for logger in all_loggers:
        opened = None
        for when, line in logger.lines:
            if line == "Close":
                taken += 1
                if opened is not None:
                    durations.append((when - opened) * 1000)
                opened = None
            elif opened is None and (line == "Server is connected" or line.startswith("Passed over")):
                opened = when
    waiting = sum(logger.waiting() for logger in all_loggers)
    return all_loggers, taken, waiting, durations, sum(used.values()) / 1e6


def counts(sql, all_loggers):
    """Rows and distinct (date, time) of every logger's table, and its checksum."""
    statement = "".join(f"SELECT COUNT(*), COUNT(DISTINCT date, time) FROM vorlane.{l.table};"
                        f"CHECKSUM TABLE vorlane.{l.table};" for l in all_loggers)
    lines = sql(statement).split("\n")
    rows = distinct = 0
    sums = []
    for n in range(0, 2 * len(all_loggers), 2):
        r, d = lines[n].split("\t")
        rows, distinct = rows + int(r), distinct + int(d)
        sums.append(lines[n + 1].split("\t")[1])
    return rows, distinct, sums


def report(name, all_loggers, taken, waiting, durations, cpu_ms, rows, distinct, equal):
    durations.sort()
    p99 = durations[min(len(durations) - 1, int(len(durations) * 0.99))] if durations else 0
    print(f"{name}_taken {taken}")
    print(f"{name}_rows {rows}")
    print(f"{name}_waiting {waiting}")
    print(f"{name}_missing {taken - rows - waiting}")
    print(f"{name}_twice {rows - distinct}")
    print(f"{name}_nodes_equal {1 if equal else 0}")
    print(f"{name}_cycle_p50_ms {statistics.median(durations) if durations else 0:.1f}")
    print(f"{name}_cycle_p99_ms {p99:.1f}")
    print(f"{name}_cpu_ms_per_row {cpu_ms / max(rows, 1):.2f}")


def node_pids():
    pids = []
    for i in (1, 2, 3):
        try:
            pids.append(int((cluster / f"node{i}/mysqld.pid").read_text()))
        except (OSError, ValueError):
            pass
    return pids


try:
    run(galera, "start", cluster, 3, base, password)
    rounds = failover_rounds()
    print(f"failover_cycles_median {statistics.median(rounds)}")
    print(f"failover_cycles_max {max(rounds)}")

    def kill_and_return(wait):
        # Every logger starts on the first node and stays there until now.
        run(galera, "kill", cluster, 1)
        wait()
        run(galera, "resume", cluster, 1)

    result = load(NODES, node_pids, kill_and_return)
    time.sleep(2)  # the last writes applied everywhere
    per_node = [counts(lambda s, i=i: node_sql(i, s), result[0]) for i in (1, 2, 3)]
    rows, distinct, sums = per_node[1]
    report("galera", *result, rows, distinct, all(p == per_node[1] for p in per_node))
finally:
    run(galera, "stop", cluster)

def async_failover():
    """Readings lost by a promoted replica that had fallen behind."""
    for path in work.glob("journal*"):
        for journal in path.glob("*"):
            journal.unlink()
    primary, replica = work / "primary", work / "replica"
    primary_port, replica_port = base + 50, base + 52
    for folder, server_id, port in ((primary, 1, primary_port), (replica, 2, replica_port)):
        subprocess.run([sandbox, "start", folder, str(port), password], check=True, capture_output=True,
                       env=dict(os.environ, VORLANE_SANDBOX_SERVER_ID=str(server_id)))
    run(sandbox, "follow", replica, primary_port)

    def sql(folder, statement):
        return run("mariadb", "--no-defaults", f"--socket={folder / 'mysqld.sock'}", "-uroot", "-N", "-B",
                   stdin=statement)

    all_loggers = [Logger(i, f"127.0.0.1:{primary_port},127.0.0.1:{replica_port}", verbose=False)
                   for i in range(min(loggers, 10))]
    try:
        pump(all_loggers, time.monotonic() + 25)
        sql(replica, "STOP SLAVE")
        pump(all_loggers, time.monotonic() + 30)
        on_primary = counts(lambda s: sql(primary, s), all_loggers)[0]
        run(sandbox, "halt", primary)
        lag = on_primary - counts(lambda s: sql(replica, s), all_loggers)[0]
        sql(replica, "SET GLOBAL read_only = 0")
        pump(all_loggers, time.monotonic() + 40)
        for logger in all_loggers:
            logger.stop()
            logger.take(logger.process.stdout.read() + b"\n")
        taken = sum(1 for logger in all_loggers for _, line in logger.lines
                    if line.startswith(("stored", "not stored")))
        rows, distinct, _ = counts(lambda s: sql(replica, s), all_loggers)
        waiting = sum(logger.waiting() for logger in all_loggers)
        print(f"async_lag {lag}")
        print(f"async_missing {taken - rows - waiting}")
        print(f"async_twice {rows - distinct}")
    finally:
        for folder in (primary, replica):
            run(sandbox, "stop", folder)
        for logger in all_loggers:
            for journal in logger.journal.glob("*"):
                journal.unlink()


async_failover()

try:
    run(sandbox, "start", work / "plain", plain_port, password)
    plain_pid = int((work / "plain/mysqld.pid").read_text())
    for path in work.glob("journal*"):
        for journal in path.glob("*"):
            journal.unlink()
    result = load(f"127.0.0.1:{plain_port}", lambda: [plain_pid])
    rows, distinct, _ = counts(plain_sql, result[0])
    report("plain", *result, rows, distinct, True)
finally:
    run(sandbox, "stop", work / "plain")
