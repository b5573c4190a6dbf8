#!/usr/bin/python3
"""An HTTP receiver for the alarms' webhook: each POST's body is written to
FOLDER as N.json, and answered 200. Prints "ready" once it listens; stops
on SIGTERM.

    webhook_receiver.py PORT FOLDER
"""
import http.server
import os
import signal
import sys
import threading


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    count = [0]

    class Keep(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            count[0] += 1
            path = os.path.join(folder, f"{count[0]}.json")
            with open(path + ".part", "wb") as out:
                out.write(body)
            os.rename(path + ".part", path)
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Keep)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    server.shutdown()


if __name__ == "__main__":
    main()
