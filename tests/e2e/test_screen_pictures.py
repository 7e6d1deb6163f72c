"""The caller's screen at every step of a session, drawn by two kinds of terminal: one that
behaves as ANSI-BBS terminals do (form feed clears, ESC[2J homes, the line wraps as soon
as column 80 is written) and an xterm-type one (pyte: ESC[2J leaves the cursor, form feed
is a line feed, the wrap waits for the next character), at 80, 132 and 200 columns. The two
must show the same 80x25 picture after each step: menu and prompt, a refused entry, split
chat with both panes and a scrolled pane, the screen put back, the DOS shell's notice and
return, and the door's last message."""
import fcntl
import os
import re
import selectors
import socket
import stat
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Node, check, door_sys, exit_with_checks, free_port  # noqa: E402

import pyte  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
ROWS = 25
F6, F10, ALT_D, ESC = b"\x1b[17~", b"\x1b[21~", b"\x1bd", b"\x1b"


class BbsTerminal:
    """An ANSI-BBS terminal of 80x25: what the door's Parts were written for."""

    def __init__(self):
        self.cells = [[" "] * 80 for _ in range(ROWS)]
        self.x = self.y = 0
        self.pending = b""

    def clear(self):
        self.cells = [[" "] * 80 for _ in range(ROWS)]
        self.x = self.y = 0

    def line_feed(self):
        self.y += 1
        if self.y == ROWS:
            self.cells = self.cells[1:] + [[" "] * 80]
            self.y = ROWS - 1

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0x1B:
                m = re.match(rb"\x1b\[([0-9;?!]*)([@-~])", data[i:])
                if m is None:
                    if len(data) - i < 16:
                        self.pending = data[i:]
                        return
                    i += 1
                    continue
                self.csi(m.group(1), chr(m.group(2)[0]))
                i += m.end()
                continue
            if b == 0x0D:
                self.x = 0
            elif b == 0x0A:
                self.line_feed()
            elif b == 0x08:
                self.x = max(0, self.x - 1)
            elif b == 0x0C:
                self.clear()
            elif b in (0x07, 0x00):
                pass
            else:
                self.cells[self.y][self.x] = bytes([b]).decode("latin-1")
                self.x += 1
                if self.x == 80:
                    self.x = 0
                    self.line_feed()
            i += 1

    def csi(self, parameters, final):
        numbers = [int(p) if p.isdigit() else 0 for p in parameters.decode().split(";")]
        if final in "Hf":
            row = numbers[0] if numbers and numbers[0] > 0 else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] > 0 else 1
            self.y, self.x = min(row, ROWS) - 1, min(column, 80) - 1
        elif final == "J" and numbers[0] == 2:
            self.clear()
        elif final == "K":
            for x in range(self.x, 80):
                self.cells[self.y][x] = " "

    def picture(self):
        return ["".join(row) for row in self.cells]

    def cursor(self):
        return self.y + 1, self.x + 1


class XtermTerminal:
    def __init__(self, columns, utf8=False):
        self.screen = pyte.Screen(columns, ROWS)
        self.utf8 = utf8
        self.stream = pyte.ByteStream(self.screen) if utf8 else pyte.Stream(self.screen)

    def feed(self, data):
        self.stream.feed(data if self.utf8 else data.decode("latin-1"))

    def cursor(self):
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    def picture(self):
        return [row[:80] for row in self.screen.display]


def differences(reference, other):
    cells = []
    for y in range(ROWS):
        for x in range(80):
            if reference[y][x] != other[y][x]:
                cells.append(f"({x + 1},{y + 1}) {reference[y][x]!r}/{other[y][x]!r}")
    return cells


class Session:
    """The door on a raw listen: line with an ANSI caller, the sysop on a pty console."""

    def __init__(self, node, options="", answer=None):
        self.answer = answer  # a terminal that answers position requests: fed everything
        self.raw = bytearray()
        # The slave stays open here until the end: a pty whose every slave is closed
        # gives EIO, and the door's console must be read all along.
        self.master, self.slave = os.openpty()
        slave = self.slave
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        shell = os.path.join(node.dir, "shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(shell, stat.S_IRWXU)
        port = free_port()
        env = dict(os.environ, LANGDOOR_CONSOLE=os.ttyname(slave), LANGDOOR_COM1=f"listen:127.0.0.1:{port}{options}",
                   COMSPEC=shell, TERM="xterm")
        self.door = subprocess.Popen([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 15
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.monotonic() > deadline or self.door.poll() is not None:
                    raise
                time.sleep(0.05)
        self.sock.setblocking(False)
        self.selector = selectors.PollSelector()
        self.selector.register(self.sock, selectors.EVENT_READ)
        self.selector.register(self.master, selectors.EVENT_READ)
        self.closed = False

    def pump(self, seconds):
        for key, _ in self.selector.select(seconds):
            if key.fileobj is self.sock:
                try:
                    data = self.sock.recv(65536)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(self.sock)
                    self.closed = True
                self.raw += data
                if self.answer is not None:
                    self.answer.feed(data)
                    if b"\x1b[6n" in data:
                        row, column = self.answer.cursor()
                        self.caller_types(b"\x1b[%d;%dR" % (row, column))
                    if b"\x1b[!" in data:
                        self.caller_types(b"-")  # no RIP
            else:
                try:
                    os.read(self.master, 65536)  # the sysop's screen: not compared here
                except OSError:
                    self.selector.unregister(self.master)

    def wait_for(self, predicate, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            if self.closed:
                break
            self.pump(0.05)
        return predicate()

    def caller_types(self, data):
        self.sock.sendall(data)

    def sysop_types(self, data):
        os.write(self.master, data)

    def close(self):
        if self.door.poll() is None:
            self.door.kill()
        self.door.wait(timeout=30)
        self.door.stderr.close()
        self.sock.close()
        os.close(self.master)
        os.close(self.slave)


def compare(session, step, start=0):
    reference = BbsTerminal()
    reference.feed(bytes(session.raw[start:]))
    for columns in (80, 132, 200):
        xterm = XtermTerminal(columns)
        xterm.feed(bytes(session.raw[start:]))
        cells = differences(reference.picture(), xterm.picture())
        check(not cells, f"{step}: {columns}-column xterm differs at {len(cells)} cells: {cells[:8]}\n"
                         + "\n".join(reference.picture()) + "\n----\n" + "\n".join(xterm.picture()))


def repainted(session, since):
    """The repaint's last bytes: a blank, a backspace and the cursor put back."""
    return lambda: re.search(rb" \x08\x1b\[\d+;\d+H", bytes(session.raw[since:])) is not None


def ansi_session():
    node = Node(drop_text=door_sys(graphics="GR"))
    session = Session(node)
    try:
        prompt = b"selection : "
        check(session.wait_for(lambda: prompt in session.raw), "the prompt")
        compare(session, "menu and prompt")

        session.caller_types(b"x\r\n")
        check(session.wait_for(lambda: session.raw.count(prompt) == 2), "the prompt again after a refusal")
        compare(session, "a refused entry")

        mark = len(session.raw)
        session.sysop_types(F10)
        check(session.wait_for(lambda: b"\x1b[1;1H" in session.raw[mark:]), "split chat")
        compare(session, "split chat begins")

        mark = len(session.raw)
        session.caller_types(b"hello sysop\r\nsecond line\r\n")
        check(session.wait_for(lambda: b"\x1b[14;1H" in session.raw[mark:]), "the caller's pane")
        session.sysop_types(b"hi caller\r")
        check(session.wait_for(lambda: re.search(rb"hi caller\x1b\[2;1H", bytes(session.raw[mark:])) is not None),
              "the sysop's pane")
        compare(session, "split chat, both panes")

        mark = len(session.raw)
        session.sysop_types(b"".join(b"sysop line %d\r" % n for n in range(1, 12)))
        check(session.wait_for(lambda: re.search(rb"sysop line 11\x1b\[\d+;1H", bytes(session.raw[mark:]))
                               is not None), "the sysop's pane scrolled")
        compare(session, "split chat, a scrolled pane")

        mark = len(session.raw)
        session.sysop_types(ESC)
        check(session.wait_for(repainted(session, mark)), "the screen put back after chat")
        compare(session, "after chat")

        mark = len(session.raw)
        session.sysop_types(ALT_D)
        check(session.wait_for(lambda: b"dropped to DOS" in session.raw[mark:]), "the shell's notice")
        check(session.wait_for(repainted(session, mark)), "the screen put back after the shell")
        compare(session, "after the DOS shell")

        mark = len(session.raw)
        session.sysop_types(F6 * 9)  # 45 minutes taken
        check(session.wait_for(lambda: b"Sorry, your time has expired!" in session.raw[mark:]), "the last message")
        session.wait_for(lambda: session.closed)
        compare(session, "the door's last message")
        check(session.door.wait(timeout=30) == 0, "the door ends with exit code 0")
    finally:
        session.close()


def plain_session():
    node = Node(drop_text=door_sys(graphics="NG"))
    session = Session(node)
    try:
        prompt = b"selection : "
        check(session.wait_for(lambda: prompt in session.raw), "the plain caller's prompt")
        check(session.raw[:1] == b"\f", f"a form feed first: {bytes(session.raw[:8])!r}")
        compare(session, "plain menu and prompt", start=1)

        mark = len(session.raw)
        session.sysop_types(F10)  # the terminal does not answer the probe: line chat
        check(session.wait_for(lambda: b"Chat mode entered..........\r\n\r\n" in session.raw[mark:]), "line chat")
        session.caller_types(b"hello sysop\n")
        check(session.wait_for(lambda: b"hello sysop\r\n\r\n" in session.raw[mark:]), "the caller's line")
        session.sysop_types(b"hi caller, " + b"a few words more " * 8 + b"\r")
        check(session.wait_for(lambda: b"more \r\n\r\n" in session.raw[mark:]), "the sysop's wrapped line")
        compare(session, "line chat", start=1)
    finally:
        session.close()


def utf8_probe_session(terminal, expected_log, expected_menu):
    """,utf8=auto against a terminal that answers by where its cursor went."""
    node = Node(drop_text=door_sys(graphics="GR"))
    session = Session(node, ",utf8=auto", answer=terminal)
    try:
        check(session.wait_for(lambda: b"selection : " in session.raw), f"{expected_log}: the prompt")
        shown = terminal.picture()
        check(shown[0].strip() == "TEST BBS LANGUAGES" and shown[3].startswith(expected_menu),
              f"{expected_log}: the menu as the terminal shows it:\n" + "\n".join(shown))
        session.caller_types(b"2\r")
        session.wait_for(lambda: session.closed)
        check(session.door.wait(timeout=30) == 0, f"{expected_log}: exit code 0")
        check(struct.unpack_from("<h", node.record(), 38)[0] == 2, f"{expected_log}: language 2 stored")
        log = session.door.stderr.read().decode("utf-8", "replace")
        check(expected_log in log, f"the log says {expected_log!r}: {log}")
    finally:
        session.close()


ansi_session()
plain_session()
utf8_probe_session(XtermTerminal(80, utf8=True), "takes UTF-8; the line runs as ,utf8", " 1. English")
utf8_probe_session(BbsTerminal(), "takes no UTF-8; the line runs as CP437", " 1. English")
exit_with_checks("the screen pictures agree")
