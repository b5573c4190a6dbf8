#!/usr/bin/python3
"""An SMTP server for the report's and the alarms' tests: each mail it takes
is written to FOLDER as N.eml, its subject and plain text decoded as N.txt,
with each attachment beside it as N-NAME. Prints "ready"
once it listens; stops on SIGTERM.

    smtp_receiver.py PORT FOLDER
"""
import email
import email.policy
import os
import signal
import sys
import threading

from aiosmtpd.controller import Controller


class Keep:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml", "wb") as out:
            out.write(envelope.content)
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        for part in message.iter_attachments():
            with open(f"{base}-{os.path.basename(part.get_filename())}", "wb") as out:
                out.write(part.get_content())
        body = message.get_body(preferencelist=("plain",))
        with open(base + ".txt", "w", encoding="utf-8") as out:
            out.write(f"Subject: {message['subject']}\n\n{body.get_content() if body else ''}")
        with open(base + ".rcpt", "w") as out:
            out.write("\n".join(envelope.rcpt_tos) + "\n")
        return "250 kept"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    controller = Controller(Keep(folder), hostname="127.0.0.1", port=port)
    controller.start()
    print("ready", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
