"""What the fault-injection tests share: a raw TCP line that the door connects to (the
caller's end), a pseudo-terminal as the sysop's console, and a door run with what it left
behind. Every wait is for an event (bytes, a process's end) with a generous deadline."""
import fcntl
import os
import pty
import resource
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Node, door_sys, readable, stop  # noqa: E402,F401
from caller import check, failures  # noqa: E402,F401
from caller import exit_with_checks as finish  # noqa: E402,F401

PROMPT = b"Enter number for Language selection : "
RIP_QUERY = b"\x1b[!\b \b\b \b\b \b"
ANSI_QUERY = b"\x1b[6n"
DEADLINE = 30.0  # seconds: generous, for a loaded machine


class Line:
    """The caller's end of a raw TCP line: the door is wired LANGDOOR_COM1=tcp:... to this
    listener, so no port is chosen before it is free. receive_buffer, when given, is the
    caller's socket buffer: a caller who stops reading then holds the door back soon."""

    def __init__(self, receive_buffer=None):
        self.listener = socket.socket()
        if receive_buffer:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.setting = f"tcp:127.0.0.1:{self.listener.getsockname()[1]}"
        self.sock = None
        self.heard = bytearray()
        self.closed = False      # the caller hung up
        self.door_closed = False  # the door closed the line
        self.wake, self.waker = os.pipe()  # abandon() ends a wait from another thread

    def connected(self, timeout=DEADLINE):
        """Waits for the door to connect."""
        if self.sock is None:
            ready = readable([self.listener, self.wake], timeout)
            if self.listener not in ready:
                return False
            self.sock, _ = self.listener.accept()
            self.listener.close()
        return True

    def abandon(self):
        """Every wait of the caller, now and later, gives up: the door has gone."""
        os.write(self.waker, b"x")

    def wait_for(self, wanted, timeout=DEADLINE, after=0):
        """Reads until wanted is among the bytes heard (from offset after on), the door
        closes the line, or the deadline passes."""
        if not self.connected(timeout):
            return False
        deadline = time.monotonic() + timeout
        while wanted not in self.heard[after:]:
            left = deadline - time.monotonic()
            if left <= 0 or self.closed or self.door_closed:
                return False
            ready = readable([self.sock, self.wake], left)
            if self.wake in ready:
                return False
            if ready:
                try:
                    data = self.sock.recv(65536)
                except ConnectionError:
                    data = b""
                if not data:
                    self.door_closed = True
                self.heard += data
        return True

    def send(self, data):
        self.sock.sendall(data)

    def hang_up(self, reset=False):
        """FIN, or RST when reset: a lingering close with no time to linger. (A FIN from a
        caller with bytes still unread is followed by a RST, as when its program exits.)"""
        if reset:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            self.sock.shutdown(socket.SHUT_WR)
        self.sock.close()
        self.closed = True

    def close(self):
        if self.sock is None:
            self.listener.close()
        elif not self.closed:
            self.sock.close()
        os.close(self.wake)
        os.close(self.waker)


class Console:
    """A pseudo-terminal as the sysop's console (LANGDOOR_CONSOLE=its path), 80 x 25. A
    thread keeps reading what the door draws, as a terminal does; keys are typed with
    type(). The test keeps the terminal side open to read its modes."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.path = os.ttyname(self.slave)
        self.modes = termios.tcgetattr(self.slave)
        self.drawn = bytearray()
        self.changed = threading.Condition()
        self.stop_read, self.stop_write = os.pipe()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            ready = readable([self.master, self.stop_read])
            if self.stop_read in ready:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.changed:
                self.drawn += data
                self.changed.notify_all()

    def shows(self, text, timeout=DEADLINE):
        """Waits until the door has drawn text (as the terminal's bytes carry it: a blank
        between words may be drawn as a cursor move)."""
        with self.changed:
            return self.changed.wait_for(lambda: text in self.drawn, timeout)

    def type(self, keys):
        os.write(self.master, keys)

    def modes_now(self):
        return termios.tcgetattr(self.slave)

    def close_terminal(self):
        """The sysop's terminal goes away: its window closed, the master side gone."""
        os.write(self.stop_write, b"x")
        self.reader.join(DEADLINE)
        os.close(self.master)
        self.master = None

    def close(self):
        if self.master is not None:
            self.close_terminal()
        os.close(self.slave)
        os.close(self.stop_read)
        os.close(self.stop_write)


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def start_door(langdoor, node, com1, console="none", env=None, log=None, preexec=None, args=()):
    """The door as a BBS starts it: in the node's directory, standard input and output
    unused, standard error (the door log) to log or nowhere. No core file is written."""
    environment = dict(os.environ)
    environment.update({"LANGDOOR_CONSOLE": console, "LANGDOOR_COM1": com1})
    environment.update(env or {})

    def child_setup():
        no_core_files()
        if preexec is not None:
            preexec()

    return subprocess.Popen([langdoor, node.cfg, *args], env=environment, cwd=node.dir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=log if log is not None else subprocess.DEVNULL,
                            preexec_fn=child_setup)


def catches(pid, binary, signal_number):
    """The process runs binary (it has been exec'd) and catches the signal: then the
    catching is the binary's own, since exec gave every caught signal its default."""
    try:
        if os.path.realpath(f"/proc/{pid}/exe") != os.path.realpath(binary):
            return False
        with open(f"/proc/{pid}/status") as f:
            caught = next(int(l.split()[1], 16) for l in f if l.startswith("SigCgt:"))
    except (OSError, StopIteration):
        return False  # ended (or a zombie) by now
    return bool(caught >> (signal_number - 1) & 1)


def ended(door, timeout=DEADLINE):
    """The door's exit status once it ended (negative: the signal that ended it), or None
    when it did not end in time (it is killed then)."""
    try:
        return door.wait(timeout)
    except subprocess.TimeoutExpired:
        door.kill()
        door.wait()
        return None


def signal_name(status):
    return signal.Signals(-status).name if status is not None and status < 0 else str(status)
