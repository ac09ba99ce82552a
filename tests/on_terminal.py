#!/usr/bin/env python3
"""Runs a command with its standard output on a new pseudo-terminal, writes what the
terminal received to our standard output, and exits with the command's status
(128 + N if signal N ended it). Standard input and standard error are left as they are.

Usage: on_terminal.py COMMAND [ARG...]
"""
import os
import pty
import subprocess
import sys

master, slave = pty.openpty()
child = subprocess.Popen(sys.argv[1:], stdout=slave)
os.close(slave)

received = bytearray()
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:  # EIO: every holder of the terminal's other side has closed it
        break
    if not chunk:
        break
    received += chunk

status = child.wait()
sys.stdout.buffer.write(received)
sys.exit(status if status >= 0 else 128 - status)
