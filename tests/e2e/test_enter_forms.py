"""Every client's Enter on every kind of line the door reads a caller from: CR, LF, CR LF,
CR NUL, LF CR and CR CR LF after a refused entry and after the choice, sent whole (a
paste) and split where the door has ended the entry before the rest comes. The choice is
stored, and each Enter is refused once at most: CR CR LF is two Enters, so its empty
second entry is refused too. On stdio, fd:N (a socketpair), tcp: (the door connects),
listen: raw and listen: with ,telnet (which turns CR NUL and CR LF into CR itself); and at
the sysop's own terminal (a pty), for a local logon's name and then the prompt."""
import fcntl
import os
import selectors
import socket
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import IAC, Node, check, door_sys, exit_with_checks, free_port, strip_telnet  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
FORMS = [("CR", b"\r", 1), ("LF", b"\n", 1), ("CR LF", b"\r\n", 1), ("CR NUL", b"\r\0", 1),
         ("LF CR", b"\n\r", 1), ("CR CR LF", b"\r\r\n", 2)]
PROMPT = b"selection : "


class Line:
    """The caller's end: reads the door's bytes, answers the RIP query with a no."""

    def __init__(self, read_fd, write, telnet=False):
        self.read_fd, self.write, self.telnet = read_fd, write, telnet
        self.raw = bytearray()
        self.pending = bytearray()
        self.closed = False
        self.selector = selectors.PollSelector()
        self.selector.register(read_fd, selectors.EVENT_READ)

    def wait_for(self, predicate, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not predicate():
            if self.closed or time.monotonic() > deadline:
                return predicate()
            if not self.selector.select(0.1):
                continue
            try:
                data = os.read(self.read_fd, 65536)
            except OSError:
                data = b""
            if not data:
                self.closed = True
                continue
            if self.telnet:
                data, self.pending = strip_telnet(self.pending, data)
            if b"\x1b[!" in data:
                self.write(b"-")  # no RIP: the door goes on at once
            self.raw += data
        return True


def run_case(kind, form, enters, split):
    node = Node(drop_text=door_sys())
    env = dict(os.environ, LANGDOOR_CONSOLE="none")
    pass_fds = ()
    listener = peer = None
    stdin = stdout = subprocess.DEVNULL
    if kind == "stdio":
        env["LANGDOOR_COM1"] = "stdio"
        stdin = stdout = subprocess.PIPE
    elif kind == "fd":
        peer, door_end = socket.socketpair()
        env["LANGDOOR_COM1"] = f"fd:{door_end.fileno()}"
        pass_fds = (door_end.fileno(),)
    elif kind == "tcp":
        listener = socket.create_server(("127.0.0.1", 0))
        env["LANGDOOR_COM1"] = f"tcp:127.0.0.1:{listener.getsockname()[1]}"
    else:
        port = free_port()
        env["LANGDOOR_COM1"] = f"listen:127.0.0.1:{port}" + (",telnet" if kind == "listen,telnet" else "")
    door = subprocess.Popen([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=stdin, stdout=stdout,
                            stderr=subprocess.DEVNULL, pass_fds=pass_fds)
    try:
        if kind == "stdio":
            def write(data):
                door.stdin.write(data)
                door.stdin.flush()
            line = Line(door.stdout.fileno(), write)
        else:
            if kind == "fd":
                door_end.close()
            elif kind == "tcp":
                listener.settimeout(15)
                peer, _ = listener.accept()
            else:
                deadline = time.monotonic() + 15
                while peer is None:
                    try:
                        peer = socket.create_connection(("127.0.0.1", port), timeout=1)
                    except OSError:
                        if time.monotonic() > deadline:
                            raise
                        time.sleep(0.05)
            line = Line(peer.fileno(), peer.sendall, telnet=kind == "listen,telnet")
        what = f"{kind}, {form!r}{' split' if split else ''}"
        prompted = line.wait_for(lambda: PROMPT in line.raw)
        check(prompted, f"{what}: the prompt")
        if not prompted:
            return
        typed = b"x" + form + b"3" + form
        if split:
            # The first byte ends the entry; the rest comes once the door has refused it.
            line.write(b"x" + form[:1])
            check(line.wait_for(lambda: line.raw.count(PROMPT) >= 2), f"{what}: refused before the rest")
            line.write(form[1:] + b"3" + form)
        else:
            line.write(typed)
        line.wait_for(lambda: line.closed)
        try:
            code = door.wait(timeout=10)
        except subprocess.TimeoutExpired:
            check(False, f"{what}: the door still waits at its prompt")
            return
        check(code == 0, f"{what}: exit code {code}")
        chosen = struct.unpack_from("<h", node.record(), 38)[0]
        check(chosen == 3, f"{what}: language {chosen} stored, not 3")
        bells = line.raw.count(b"\a")
        check(bells == enters, f"{what}: {bells} refusals, not {enters}")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait(timeout=30)
        for s in (peer, listener):
            if s is not None:
                s.close()
        for f in (door.stdin, door.stdout):
            if f is not None:
                f.close()


def run_local_case(form, enters, split):
    """A local logon (/L) at the sysop's terminal: its name, then the prompt."""
    node = Node()
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, LANGDOOR_CONSOLE=os.ttyname(slave), LANGDOOR_COM1="none", TERM="xterm")
    door = subprocess.Popen([LANGDOOR, node.cfg, "/L"], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Kept open here until the end: a pty whose every slave is closed gives EIO.
    line = Line(master, lambda data: os.write(master, data))
    what = f"local logon, {form!r}{' split' if split else ''}"
    try:
        # Typed once the door has its terminal in raw mode, as it asks for the name.
        # The sysop's terminal is drawn with cursor moves for blanks: words are looked for.
        asked = line.wait_for(lambda: b"name:" in line.raw)
        check(asked, f"{what}: the name asked")
        if not asked:
            return
        line.write(b"Sysop" + form)
        prompted = line.wait_for(lambda: b"selection" in line.raw)
        check(prompted, f"{what}: the prompt")
        if not prompted:
            return
        mark = len(line.raw)
        if split:
            line.write(b"x" + form[:1])
            check(line.wait_for(lambda: b"\a" in line.raw[mark:]), f"{what}: refused before the rest")
            line.write(form[1:] + b"3" + form)
        else:
            line.write(b"x" + form + b"3" + form)
        try:
            code = door.wait(timeout=20)
        except subprocess.TimeoutExpired:
            check(False, f"{what}: the door still waits at its prompt")
            return
        line.wait_for(lambda: line.closed, timeout=1)
        check(code == 0, f"{what}: exit code {code}")
        chosen = struct.unpack_from("<h", node.record(), 38)[0]
        check(chosen == 3, f"{what}: language {chosen} stored, not 3")
        # The name's own second Enter, if its form has one, is an empty entry refused too.
        bells = line.raw.count(b"\a")
        check(bells == 2 * enters - 1, f"{what}: {bells} refusals, not {2 * enters - 1}")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait(timeout=30)
        os.close(master)
        os.close(slave)


for kind in ("stdio", "fd", "tcp", "listen", "listen,telnet"):
    for name, form, enters in FORMS:
        for split in (False, True):
            run_case(kind, form, enters, split)
for name, form, enters in FORMS:
    for split in (False, True):
        run_local_case(form, enters, split)
exit_with_checks("every client's Enter ends the entry once on every kind of line")
