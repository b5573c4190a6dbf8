#!/usr/bin/python3
"""Runs the guide's commands as a reader would type them.

A block of a page runs when the line before it is the comment
<!-- check-guide: run -->: an sh block with bash (each command must
succeed), an sql block as the server's root. The other blocks need root,
hardware, a package or a service of the machine, and are counted, not run.

Each page's blocks run in order, in a folder of their own with `build`
and `scripts` pointing into the tree, HOME set there too, and a throwaway
MariaDB for the page, reached on its default port (MYSQL_TCP_PORT), with
the database and user "vorlane" and a record of two readings, as a logger
leaves it. A command line that ends with the comment
"# serves on 127.0.0.1:PORT" is started in the background and waited for
until the port answers; it is stopped when the page is done.

    run-guide.py [--build DIR] [PAGE.md ...]   (default: README.md docs/*.md)
"""
import argparse
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARK = "<!-- check-guide: run -->"
# The table as the programs make it (see docs/server.md), with two readings.
RECORD = """
CREATE TABLE vorlane.web_temperature1 (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,
  date DATE NOT NULL, time TIME NOT NULL,
  temperature varchar(20) collate latin1_general_ci NOT NULL)
  ENGINE = MYISAM DEFAULT CHARSET=latin1 COLLATE=latin1_general_ci;
INSERT INTO vorlane.web_temperature1 (date, time, temperature) VALUES
  (CURDATE(), CURTIME() - INTERVAL 5 MINUTE, '21,5'), (CURDATE(), CURTIME(), '22');
"""
# Well within the suite's five minutes for the whole guide, so a block that
# hangs is named rather than the run killed.
BLOCK_SECONDS = 120
SERVES = re.compile(r"^(?P<command>.*?)\s+# serves on 127\.0\.0\.1:(?P<port>\d+)\s*$")


def blocks(path):
    """The page's fenced blocks: (runnable, language, text, line)."""
    found = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^(\s*)```(\w*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        indent, language = fence.group(1), fence.group(2)
        runnable = i > 0 and lines[i - 1].strip() == MARK
        body = []
        start = i + 1
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        found.append((runnable, language, "\n".join(body) + "\n", start))
        i += 1
    return found


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return True
        time.sleep(0.2)
    return False


class Page:
    """One page's folder, environment and server, for its blocks in turn."""

    def __init__(self, build):
        self.folder = tempfile.mkdtemp(prefix="check-guide.")
        os.symlink(build, os.path.join(self.folder, "build"))
        os.symlink(os.path.join(TOP, "scripts"), os.path.join(self.folder, "scripts"))
        self.db = os.path.join(self.folder, "db")
        port = free_port()
        self.env = dict(os.environ, HOME=self.folder, MYSQL_TCP_PORT=str(port))
        self.env["PATH"] = os.pathsep.join(
            [os.path.join(build, name) for name in ("app", "logger", "history", "web", "tools")] +
            [os.environ.get("PATH", "")])
        self.background = []
        subprocess.run([os.path.join(TOP, "scripts", "mariadb-sandbox.sh"), "start", self.db, str(port),
                        "choose-a-password"], check=True, stdout=subprocess.DEVNULL)
        seeded = self.run_sql(RECORD)
        if seeded.returncode != 0:
            raise RuntimeError("cannot make the page's record: " + seeded.stderr)

    def close(self):
        for process in self.background:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        subprocess.run([os.path.join(TOP, "scripts", "mariadb-sandbox.sh"), "stop", self.db],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_sql(self, text):
        return subprocess.run(["mariadb", "--no-defaults", f"--socket={self.db}/mysqld.sock", "-uroot"],
                              input=text, text=True, capture_output=True, timeout=60)

    def run_sh(self, text):
        """Runs the block; a serving line goes to the background first."""
        script = []
        for line in text.split("\n"):
            serving = SERVES.match(line)
            if not serving:
                script.append(line)
                continue
            done = self.run_script("\n".join(script))
            if done.returncode != 0:
                return done
            script = []
            port = int(serving.group("port"))
            process = subprocess.Popen(["bash", "-c", "exec " + serving.group("command")], cwd=self.folder,
                                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            self.background.append(process)
            if not wait_for_port(port, 20):
                return subprocess.CompletedProcess(line, 1, "", f"nothing answers on 127.0.0.1:{port}\n")
        return self.run_script("\n".join(script))

    def run_script(self, text):
        """Runs the lines; what a block that failed or hung left running goes.

        The output goes to files, not pipes: a job the block left in the
        background would hold a pipe open, and the run would wait for it.
        """
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            process = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", text], cwd=self.folder,
                                       env=self.env, text=True, stdout=out, stderr=err, start_new_session=True)
            try:
                code = process.wait(BLOCK_SECONDS)
            except subprocess.TimeoutExpired:
                code = None
            if code != 0:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
            out.seek(0)
            err.seek(0)
            said = err.read() + (f"the block ran past {BLOCK_SECONDS} s, stopped\n" if code is None else "")
            return subprocess.CompletedProcess(text, 124 if code is None else code, out.read(), said)


def check(path, build):
    """How many blocks ran and were left; the failures, said."""
    found = blocks(path)
    runnable = [block for block in found if block[0]]
    if not runnable:
        return 0, len(found), []
    failures = []
    page = Page(build)
    try:
        for _, language, text, line in runnable:
            done = page.run_sql(text) if language == "sql" else page.run_sh(text)
            if done.returncode != 0:
                failures.append(f"{os.path.relpath(path, TOP)}:{line}: exit {done.returncode}\n"
                                f"{done.stdout[-2000:]}{done.stderr[-2000:]}")
                break
    finally:
        page.close()
    return len(runnable), len(found) - len(runnable), failures


def main():
    parser = argparse.ArgumentParser(description="Runs the guide's runnable blocks.")
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("pages", nargs="*")
    arguments = parser.parse_args()
    pages = arguments.pages or [os.path.join(TOP, "README.md")] + sorted(glob.glob(os.path.join(TOP, "docs", "*.md")))
    ran = left = 0
    failures = []
    for page in pages:
        page_ran, page_left, page_failures = check(os.path.abspath(page), os.path.abspath(arguments.build))
        ran += page_ran
        left += page_left
        failures += page_failures
        if page_ran:
            print(f"{os.path.relpath(page, TOP)}: {page_ran} block(s) run"
                  f"{', failed' if page_failures else ''}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"guide: {ran} block(s) run, {left} left to a machine with root, hardware or a service")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
