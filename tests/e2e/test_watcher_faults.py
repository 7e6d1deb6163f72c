"""A watcher (LANGDOOR_CONSOLE=socket:PATH) that fails under a running door.

- `langdoor --watch` killed outright while attached;
- a watcher that attaches and then never reads until the door's side of its socket is
  full (the door's end waits for it 1 s at most, then lets it go);
- watchers connecting while the door ends (just after the caller's choice).
In each the door ends through its end path with 0, the caller gets the door's whole run
(the RIP query, then the line closed), the choice is stored, the socket's name is gone, and
while the door ran it held no descriptor of a watcher that had gone."""
import concurrent.futures
import fcntl
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import wait_for  # noqa: E402
from faults import DEADLINE, PROMPT, RIP_QUERY, Console, Line, Node, check, door_sys, ended, finish  # noqa: E402
from faults import signal_name, start_door, stop  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
HELLO = b"langdoor-watch/1 "


def descriptors(pid):
    """What the process holds open, as the targets of its descriptors."""
    fds = f"/proc/{pid}/fd"
    return sorted(os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds))


def unread(sock):
    """Bytes waiting in the watcher's socket: what the door wrote and nobody read."""
    return struct.unpack("i", fcntl.ioctl(sock, termios.FIONREAD, b"\0" * 4))[0]


def greet(path, words):
    """A connection that has said its first line; None when nobody listens there (any more)."""
    sock = socket.socket(socket.AF_UNIX)
    sock.settimeout(DEADLINE)
    try:
        sock.connect(path)
        sock.sendall(HELLO + words + b"\n")
    except OSError:
        sock.close()
        return None
    return sock


def answer(sock):
    line = b""
    while not line.endswith(b"\n"):
        try:
            byte = sock.recv(1)
        except OSError:
            break
        if not byte:
            break
        line += byte
    return line


def watcher_of(path):
    """The WATCHER field of the door's status line ('' for none)."""
    sock = greet(path, b"status")
    if sock is None:
        return None
    with sock:
        return answer(sock).rstrip(b"\n").split(b"\t")[-1]


class Door:
    """A door on a socket console with a raw TCP caller, at its prompt."""

    def __init__(self, name, scratch):
        self.name = name
        self.node = Node(drop_text=door_sys())
        self.path = os.path.join(scratch, name + ".sock")
        self.line = Line()
        self.door = start_door(LANGDOOR, self.node, self.line.setting, "socket:" + self.path)
        check(self.line.wait_for(PROMPT), f"{name}: the prompt")
        check(wait_for(lambda: os.path.exists(self.path), DEADLINE), f"{name}: the socket made")
        self.unwatched = descriptors(self.door.pid)

    def holds_no_watcher(self):
        """Nobody watches, and the door holds what it held before anyone did."""
        return wait_for(lambda: watcher_of(self.path) == b"" and descriptors(self.door.pid) == self.unwatched,
                        DEADLINE)

    def choose_and_end(self):
        """The caller chooses 3 and answers the RIP query; the door must end with 0 and store it."""
        self.line.send(b"3\r")
        if check(self.line.wait_for(RIP_QUERY), f"{self.name}: the RIP query"):
            self.line.send(b"RIPSCRIP015400")
        self.check_end()

    def check_end(self):
        status = ended(self.door)
        check(status == 0, f"{self.name}: exit status {signal_name(status)}")
        check(not self.line.wait_for(b"never sent") and self.line.door_closed, f"{self.name}: the line closed at the end")
        check(struct.unpack_from("<h", self.node.record(), 38)[0] == 3, f"{self.name}: the choice stored")
        check(not os.path.exists(self.path), f"{self.name}: the socket's name left behind")
        print(f"{self.name}: exit {signal_name(status)}, choice stored, socket gone", flush=True)

    def close(self):
        stop(self.door, self.line)


def killed(scratch):
    door = Door("killed watcher", scratch)
    console = Console()  # the watcher's terminal
    watcher = None
    try:
        with open(console.path, "r+b", buffering=0) as tty:
            watcher = subprocess.Popen([LANGDOOR, "--watch", door.path], stdin=tty, stdout=tty, stderr=tty,
                                       start_new_session=True)
        check(console.shows(b"selection"), "killed watcher: the door's screen on the watcher")
        check(watcher_of(door.path) not in (None, b""), "killed watcher: the door names its watcher")
        watcher.kill()
        check(watcher.wait(DEADLINE) == -signal.SIGKILL, "killed watcher: killed")
        check(door.holds_no_watcher(), "killed watcher: the door let its descriptor go")
        door.choose_and_end()
    finally:
        if watcher is not None and watcher.poll() is None:
            watcher.kill()
            watcher.wait()
        console.close()
        door.close()


def stops_reading(scratch):
    door = Door("watcher that stops reading", scratch)
    sock = greet(door.path, b"attach 80 25")
    try:
        check(sock is not None and answer(sock) == b"+\n", "watcher that stops reading: attached")
        # It asks for the whole screen again before each of the caller's keys (every one
        # a frame of the whole screen) and reads none of it, until the door's side of the
        # socket is full.
        size = b"\xffZ" + struct.pack(">HH", 80, 25)
        for _ in range(300):
            sock.sendall(size)
            heard = len(door.line.heard)
            door.line.send(b"1\b")
            if not check(door.line.wait_for(b"1\b", after=heard), "watcher that stops reading: the caller's key echoed"):
                break
        # 300 whole screens are some 760 KB; the socket holds about 125 KB of them.
        check(unread(sock) > 100000, f"watcher that stops reading: only {unread(sock)} bytes backed up")
        door.choose_and_end()
    finally:
        if sock is not None:
            sock.close()
        door.close()


# Greetings kept open at the end of each case, besides the first: on a loaded machine a
# door's end takes long enough for thousands of greetings, and every one kept is a
# descriptor of this process.
RECENT_GREETINGS_KEPT = 32


def attaching_at_the_end(scratch, number):
    """Watchers greet one after another from the caller's choice until the name is gone;
    the one that attaches never reads. The first greeting (the one that attaches) and the
    latest few stay open; the door has refused and closed the others, and they are let go."""
    door = Door(f"attach at the end {number}", scratch)
    held = []
    greetings = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
            def keep_greeting():
                nonlocal greetings
                while door.door.poll() is None:
                    sock = greet(door.path, b"attach 80 25")
                    if sock is None:
                        return
                    greetings += 1
                    held.append(sock)  # left unread: an attached one that never reads
                    if len(held) > 1 + RECENT_GREETINGS_KEPT:
                        held.pop(1).close()
            greeting = pool.submit(keep_greeting)
            door.choose_and_end()
            greeting.result(DEADLINE)
    finally:
        for sock in held:
            sock.close()
        door.close()
    return greetings


scratch = tempfile.mkdtemp(prefix="langdoor-watcher-faults-")
try:
    cases = [(killed, scratch), (stops_reading, scratch)] + [(attaching_at_the_end, scratch, n) for n in range(1, 9)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=5) as pool:
        for case, done in [(c[0], pool.submit(*c)) for c in cases]:
            try:
                done.result()
            except Exception as error:
                check(False, f"{case.__name__} raised {error!r}")
finally:
    for name in os.listdir(scratch):
        os.unlink(os.path.join(scratch, name))
    os.rmdir(scratch)

finish("a watcher that went, stuck or came late never kept a door from ending")
