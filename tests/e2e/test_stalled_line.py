"""A caller on a serial line (here a pseudo-terminal as the device) who stops reading in
the middle of a long menu: the BBS's SIGTERM still ends the door with exit code 0 about a
second later, not after two minutes on each byte of its colour reset."""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Node, check, door_sys, exit_with_checks, signalled_end, start_door, stop  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
DEADLINE = 30


def read_some(master, size, timeout):
    """Up to size bytes from the caller's side; b"" when none came within timeout."""
    poller = select.poll()
    poller.register(master, select.POLLIN)
    if not poller.poll(int(timeout * 1000)):
        return b""
    try:
        return os.read(master, size)
    except OSError:
        return b""


def queued(master):
    return struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0\0\0\0"))[0]


def stalled_then_signalled():
    name = "stopped reading"
    node = Node(drop_text=door_sys())
    # A menu many times what the line and the terminal's buffer hold.
    with open(os.path.join(node.dir, "languages.txt"), "wb") as f:
        f.write(b"".join(b"Language %05d\r\n" % i for i in range(1, 4001)))
    master, slave = pty.openpty()
    door = start_door(LANGDOOR, node, os.ttyname(slave))
    try:
        heard = bytearray()
        deadline = time.monotonic() + DEADLINE
        while b"Language 00001" not in heard and time.monotonic() < deadline:
            data = read_some(master, 256, 1.0)
            heard += data
            if b"\x1b[6n" in data:
                os.write(master, b"\x1b[1;1R")
        check(b"Language 00001" in heard, f"{name}: the menu began")
        # The terminal's buffer full: the door's line fills behind it and takes nothing.
        while queued(master) < 4000 and time.monotonic() < deadline:
            select.poll().poll(20)
        check(queued(master) >= 4000, f"{name}: the caller's side filled up")
        code = signalled_end(door, signal.SIGTERM, DEADLINE)
        check(code == 0, f"{name}: the door ended with 0 on SIGTERM, got {code}")
        check(node.record() == node.original, f"{name}: the selection file is untouched")
    finally:
        stop(door, door.stdout, door.stderr)
        os.close(master)
        os.close(slave)


stalled_then_signalled()
exit_with_checks("a line that takes nothing never holds the door's end")
