"""What the one-liners door's whole-program tests share: a wall shared by nodes, each a
scratch directory with its DOOR.SYS and configuration, and one caller's visit as a BBS
runs it (the caller on the door's standard input and output, the door log on standard
error). Every wait is for the door's bytes or its end, with a generous deadline."""
import os
import re
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import door_sys  # noqa: E402
from caller import check, failures  # noqa: E402,F401
from caller import exit_with_checks as finish  # noqa: E402,F401

DEADLINE = 60.0  # seconds: generous, for a loaded machine
MENU = b"[A]dd a line, or [Q]uit: "
ASKED = b"Enter alone to leave it):"
POSTED = b"Your line is on the wall."
ROW = re.compile(rb"^(\S.{0,14}?) +(\d\d-\d\d \d\d:\d\d) +(\S.*)$")


def oneliners_binary(langdoor):
    """The one-liners door built beside the language door."""
    return os.path.join(os.path.dirname(os.path.abspath(langdoor)), "oneliners")


def wall_line(when, who, text):
    return f"{when}\t{who}\t{text}\n".encode()


class Node:
    """Node number of a BBS: its directory under root, with a DOOR.SYS for a remote
    caller and the door's configuration naming the shared wall."""

    def __init__(self, root, number, wall, keep="", who="", security="100", graphics="NG"):
        self.dir = os.path.join(root, f"node{number}")
        os.makedirs(self.dir, exist_ok=True)
        self.cfg = os.path.join(self.dir, "oneliners.cfg")
        drop = door_sys(name=f"CALLER {number}", security=security, graphics=graphics)
        drop = drop.replace("\r\n1\r\n", f"\r\n{number}\r\n", 1).replace("johnny", f"caller{number}")
        with open(os.path.join(self.dir, "DOOR.SYS"), "wb") as f:
            f.write(drop.encode("latin-1"))
        with open(self.cfg, "wb") as f:
            f.write(("\r\n".join(["GAP", self.dir, "Wall BBS", "The Sysop", "0", wall, keep, who]) + "\r\n").encode())


class Visit:
    """One caller's run of the door on node."""

    def __init__(self, binary, node, preexec=None, line="stdio", console="none"):
        env = dict(os.environ)
        env.update({"LANGDOOR_CONSOLE": console, "LANGDOOR_COM1": line})
        self.door = subprocess.Popen([binary, node.cfg], env=env, cwd=node.dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec)
        self.heard = bytearray()
        self.log = bytearray()
        self.open = {self.door.stdout.fileno(): self.heard, self.door.stderr.fileno(): self.log}

    def _read(self, timeout):
        poller = select.poll()
        for fd in self.open:
            poller.register(fd, select.POLLIN)
        for fd, _ in poller.poll(max(0, int(timeout * 1000))):
            data = os.read(fd, 65536)
            if data:
                self.open[fd].extend(data)
            else:
                del self.open[fd]

    def wait_for(self, wanted, timeout=DEADLINE, in_log=False):
        """Reads until wanted has been heard (or logged), the door closes its output, or
        the deadline."""
        into = self.log if in_log else self.heard
        fd = (self.door.stderr if in_log else self.door.stdout).fileno()
        deadline = time.monotonic() + timeout
        while wanted not in into and fd in self.open:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            self._read(left)
        return wanted in into

    def send(self, data):
        try:
            self.door.stdin.write(data)
            self.door.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def end(self, timeout=DEADLINE):
        """Everything the door said, then its exit status (None: killed after the deadline)."""
        deadline = time.monotonic() + timeout
        while self.open and time.monotonic() < deadline:
            self._read(deadline - time.monotonic())
        try:
            status = self.door.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.door.kill()
            self.door.wait()
            status = None
        try:
            self.door.stdin.close()
        except (BrokenPipeError, ValueError):
            pass
        self.door.stdout.close()
        self.door.stderr.close()
        return status


def post(binary, node, text, preexec=None):
    """A caller who adds text; the visit, ended, and its exit status."""
    visit = Visit(binary, node, preexec)
    if visit.wait_for(MENU):
        visit.send(b"A")
        if visit.wait_for(ASKED):
            visit.send(text.encode() + b"\r")
            visit.wait_for(b"\n", 0)
    return visit, visit.end()


def shown_rows(heard):
    """The one-liner rows of a plain wall screen: between the title and the menu."""
    screen = heard.split(MENU)[0].split(b"One-liners on ", 1)[-1]
    rows = screen.split(b"\r\n")
    return [row for row in rows[1:] if row.strip() and b"wall is empty" not in row]


def wall_lines(wall):
    with open(wall, "rb") as f:
        data = f.read()
    return data.split(b"\n")[:-1], data.endswith(b"\n") or not data
