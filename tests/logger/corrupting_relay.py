#!/usr/bin/python3
"""A serial line with a loose connector: relays bytes between a new
pseudo-terminal (reachable as LINK) and the simulator's DEVICE, and
flips bits (XOR 0x5A) in every EVERY-th byte the device sends back.
Prints "relay" once both ends are open; runs until killed."""
import os
import pty
import select
import sys
import tty

link, device, every = sys.argv[1], sys.argv[2], int(sys.argv[3])
program_end, line_end = pty.openpty()
tty.setraw(program_end)
tty.setraw(line_end)
os.symlink(os.ttyname(line_end), link)
device_end = os.open(device, os.O_RDWR | os.O_NOCTTY)
tty.setraw(device_end)
print("relay", flush=True)

sent = 0
while True:
    readable, _, _ = select.select([program_end, device_end], [], [])
    if program_end in readable:
        os.write(device_end, os.read(program_end, 64))
    if device_end in readable:
        answer = bytearray(os.read(device_end, 64))
        for i in range(len(answer)):
            sent += 1
            if sent % every == 0:
                answer[i] ^= 0x5A
        os.write(program_end, bytes(answer))
