#!/usr/bin/env python3
"""How many slow clients keep a normal client of vorlane-web waiting past 2 s.

   web-slow-clients.py VORLANE_WEB OPTIONS...

Starts vorlane-web on a free loopback port; for each count of slow clients,
each sending its request a byte every 3 s, times one normal request made
while they hold their connections. Prints one line of figures:
slow_clients_to_stall (the fewest that keep the normal client past 2 s, 0
when none of the counts tried did) and normal_ms at each count tried."""
import socket
import subprocess
import sys
import threading
import time

COUNTS = [8, 16, 24, 31, 32, 40, 64]
DRIP_SECONDS = 3.0
STALL_SECONDS = 2.0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def normal_request(port, limit=30.0):
    """Seconds to a whole answer; the limit when none came by then."""
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as conn:
            conn.sendall(b"GET /api/latest HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            while conn.recv(65536):
                pass
    except OSError:
        return limit
    return time.monotonic() - started


def drip(port, stop):
    # A request that never ends: one byte of a header every few seconds.
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as conn:
            conn.sendall(b"GET /api/latest HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
            while not stop.wait(DRIP_SECONDS):
                conn.sendall(b"a")
    except OSError:
        pass  # cut off by the server


def main():
    port = free_port()
    web = subprocess.Popen(sys.argv[1:2] + sys.argv[2:] + ["--listen", f"127.0.0.1:{port}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                normal_request(port, 2)
                break
            except OSError:
                time.sleep(0.05)
        figures = {}
        stalled_at = 0
        for count in COUNTS:
            stop = threading.Event()
            clients = [threading.Thread(target=drip, args=(port, stop)) for _ in range(count)]
            for client in clients:
                client.start()
            time.sleep(1.0)
            figures[count] = normal_request(port)
            print(f"{count} slow clients: a normal request took {figures[count]:.2f} s", file=sys.stderr)
            stop.set()
            for client in clients:
                client.join()
            if not stalled_at and figures[count] > STALL_SECONDS:
                stalled_at = count
            time.sleep(1.0)
        print(f"slow_clients_to_stall {stalled_at} " +
              " ".join(f"normal_ms_at_{count} {seconds * 1000:.0f}" for count, seconds in figures.items()))
    finally:
        web.terminate()
        web.wait(10)


if __name__ == "__main__":
    main()
