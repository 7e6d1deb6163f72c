"""A scripted caller for whole-program tests: a telnet peer with a real terminal
emulator (pyte) as its screen, and a BBS node around the door."""
import atexit
import math
import os
import select
import shlex
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

import pyte

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240

# The door's language list and the node's drop file.
LANGUAGES = ["English", "Deutsch", "Francais", "Espanol", "Italiano", "Nederlands",
             "Svenska", "Norsk", "Dansk", "Suomi", "Polski", "Portugues"]


def strip_telnet(pending, data):
    """Drops telnet commands from what arrives; gives the data and what is left of a
    command split across reads."""
    out = bytearray()
    buf = pending + data
    i = 0
    while i < len(buf):
        b = buf[i]
        if b != IAC:
            out.append(b)
            i += 1
            continue
        if i + 1 >= len(buf):
            break
        cmd = buf[i + 1]
        if cmd == IAC:
            out.append(IAC)
            i += 2
        elif cmd in (DO, DONT, WILL, WONT):
            if i + 2 >= len(buf):
                break
            i += 3
        elif cmd == SB:
            end = buf.find(bytes([IAC, SE]), i + 2)
            if end < 0:
                break
            i = end + 2
        else:
            i += 2
    return bytes(out), bytearray(buf[i:])


SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def project_version():
    """The version the project gives itself, from the source tree's VERSION."""
    with open(os.path.join(SOURCE, "VERSION")) as f:
        return f.readline().strip()


def build_setting(build, name):
    """A setting of the CMake build in directory build, from its cache; "" when unset."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def sanitizer_flags(build):
    """What a door built against this build's kit is compiled with: the build's sanitizers."""
    return "-fsanitize=address,undefined" if build_setting(build, "LANGDOOR_SANITIZE") == "ON" else ""


failures = []


def check(condition, what):
    """Records and shows a failed expectation; the script goes on to its other cases."""
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def exit_with_checks(passed):
    """Ends the script: status 1 after any failed check, else 0 with the passed line."""
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)
    print(passed)


def wait_for(predicate, timeout=10.0):
    """Polls predicate every 50 ms until it holds or timeout seconds have passed."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def readable(files, timeout=None):
    """Those of files (objects with fileno() or descriptors) that can be read now or become
    so within timeout seconds (None: no limit). poll, not select: a process holding many
    descriptors may have them numbered past 1024."""
    poller = select.poll()
    for f in files:
        poller.register(f, select.POLLIN)
    ready = {fd for fd, _ in poller.poll(None if timeout is None else max(0, math.ceil(timeout * 1000)))}
    return [f for f in files if (f if isinstance(f, int) else f.fileno()) in ready]


class TmuxError(RuntimeError):
    pass


class Tmux:
    """One tmux server of a test's own for the whole test, without any user configuration.
    A holding session keeps it up while the test's sessions come and go: a server whose last
    session is killed exits, and a new-session that reaches it while it exits fails. Every
    call is checked; a failure raises with tmux's own error text."""

    def __init__(self, socket_name):
        self.socket = socket_name
        self("new-session", "-d", "-s", "hold", "-x", "80", "-y", "25", "cat")

    def __call__(self, *args):
        try:
            result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                                    capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired as error:
            raise TmuxError(f"tmux {' '.join(args)}: no answer in 30 s") from error
        if result.returncode != 0:
            raise TmuxError(f"tmux {' '.join(args)}: exit {result.returncode}: {result.stderr.strip()}")
        return result.stdout

    def rows(self, session):
        """The pane's 25 rows as they stand now."""
        lines = self("capture-pane", "-p", "-t", session).split("\n")
        return (lines + [""] * 25)[:25]

    def close(self):
        self("kill-server")


def wait_for_socket(path, timeout=15.0):
    """Waits until a socket of that name is there (a door has made it)."""
    def there():
        try:
            return stat.S_ISSOCK(os.lstat(path).st_mode)
        except OSError:
            return False
    return wait_for(there, timeout)


class Watcher:
    """The sysop's screen of a door whose LANGDOOR_CONSOLE is socket:PATH: `langdoor --watch
    TARGET` in a tmux pane of its own, an 80x25 session on the test's one server, run as
    another user when one is named. The watcher's exit status and its terminal's modes
    afterwards go to files of their own, and the pane stays up to be read."""

    def __init__(self, tmux, session, langdoor, target, scratch, user=None):
        self.tmux = tmux
        self.session = session
        self.exit_file = os.path.join(scratch, session + ".exit")
        self.stty_file = os.path.join(scratch, session + ".stty")
        for name in (self.exit_file, self.stty_file):
            if os.path.exists(name):
                os.unlink(name)
        run_as = f"runuser -u {shlex.quote(user)} -- " if user else ""
        command = (f"{run_as}{shlex.quote(langdoor)} --watch {shlex.quote(target)}; "
                   f"echo $? > {shlex.quote(self.exit_file)}; stty -a > {shlex.quote(self.stty_file)}; "
                   "exec tail -f /dev/null")
        tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25", "sh", "-c", command)

    def rows(self):
        return self.tmux.rows(self.session)

    def row(self, number):
        return self.rows()[number - 1]

    def text(self):
        """The pane's text, a line that wrapped joined again."""
        return self.tmux("capture-pane", "-p", "-J", "-t", self.session)

    def shows(self, text, timeout=10.0):
        return wait_for(lambda: text in self.text(), timeout)

    def title(self):
        return self.tmux("display-message", "-p", "-t", self.session, "#{pane_title}").strip()

    def send_keys(self, *keys):
        self.tmux("send-keys", "-t", self.session, *keys)

    def detach(self):
        self.send_keys("C-]")

    def program_pid(self):
        """The pid of langdoor --watch, the pane's shell's child."""
        shell = int(self.tmux("display-message", "-p", "-t", self.session, "#{pane_pid}").strip())
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            children = f.read().split()
        return int(children[0]) if children else None

    def exit_status(self, timeout=15.0):
        """The watcher's exit status once it has ended; None while it runs."""
        if not wait_for(lambda: os.path.exists(self.exit_file) and open(self.exit_file).read().strip(), timeout):
            return None
        return int(open(self.exit_file).read())

    def terminal_modes(self):
        wait_for(lambda: os.path.exists(self.stty_file) and open(self.stty_file).read().strip())
        return open(self.stty_file).read().split() if os.path.exists(self.stty_file) else []

    def close(self):
        self.tmux("kill-session", "-t", self.session)


def signalled_end(door, signal_number, timeout):
    """Sends the door signal_number; its exit code once it ends within timeout seconds, else
    None."""
    door.send_signal(signal_number)
    try:
        return door.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def stop(door, *ends):
    """After a case, passed or not: the door killed if it still runs, every end closed."""
    if door.poll() is None:
        door.kill()
        door.wait()
    for end in ends:
        if end is not None:
            end.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def door_sys(port_line="COM1:", speed="38400", name="JOHN DOE", security="100",
             minutes="45", graphics="GR"):
    lines = [""] * 38
    lines[0], lines[1], lines[3] = port_line, speed, "1"
    lines[9], lines[10], lines[11] = name, "Springfield", "555-0100"
    lines[14], lines[18], lines[19] = security, minutes, graphics
    lines[35], lines[37] = "johnny", "Y"
    return "\r\n".join(lines) + "\r\n"


class Node:
    """A scratch node directory: configuration, drop file, language list, selection file."""

    def __init__(self, bbs_type="GAP", drop_name="DOOR.SYS", drop_text=None, bbs_name="Test BBS", locked="0"):
        self.dir = tempfile.mkdtemp(prefix="langdoor-node-")
        atexit.register(shutil.rmtree, self.dir, True)
        self.cfg = os.path.join(self.dir, "langdoor.cfg")
        self.selection = os.path.join(self.dir, "selection.dat")
        with open(self.cfg, "wb") as f:
            f.write(("\r\n".join([bbs_type, self.dir, bbs_name, "The Sysop", locked,
                                  self.selection, os.path.join(self.dir, "languages.txt")])
                     + "\r\n").encode("latin-1"))
        with open(os.path.join(self.dir, "languages.txt"), "wb") as f:
            f.write(("\r\n".join(LANGUAGES) + "\r\n").encode("latin-1"))
        self.original = bytes((i * 7 + 3) & 0xFF for i in range(512))
        with open(self.selection, "wb") as f:
            f.write(self.original)
        if drop_text is not None:
            with open(os.path.join(self.dir, drop_name), "wb") as f:
                f.write(drop_text.encode("latin-1") if isinstance(drop_text, str) else drop_text)

    def record(self):
        with open(self.selection, "rb") as f:
            return f.read()


class Caller:
    """Connects to the door's listening line (or takes a connected socket: a BBS's end of
    an inherited socket, or one the door connected to) and keeps an 80x25 screen of what
    arrives. telnet=False for a raw line, where FFh is a byte like any other."""

    def __init__(self, port=None, answer_rip=False, timeout=10.0, sock=None, telnet=True):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.answer_rip = answer_rip
        self.rip_queried = False
        self.closed = False
        self.telnet = telnet
        self._telnet = bytearray()
        deadline = time.time() + timeout
        while sock is None:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=1)
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        self.sock = sock
        self.sock.setblocking(False)

    def _strip_telnet(self, data):
        if not self.telnet:
            return data
        out, self._telnet = strip_telnet(self._telnet, data)
        return out

    def pump(self, seconds=0.05):
        end = time.time() + seconds
        while True:
            try:
                data = self.sock.recv(65536)
                if not data:
                    self.closed = True
                    return
                data = self._strip_telnet(data)
                self.raw += data
                self.stream.feed(data)
                if b"\x1b[6n" in data:
                    row, col = self.screen.cursor.y + 1, self.screen.cursor.x + 1
                    self.send(f"\x1b[{row};{col}R".encode())
                if b"\x1b[!" in data:
                    self.rip_queried = True
                    if self.answer_rip:
                        self.send(b"RIPSCRIP015400")
                continue
            except BlockingIOError:
                pass
            except (ConnectionResetError, OSError):
                self.closed = True
                return
            left = end - time.time()
            if left <= 0:
                return
            # Sleeps until the door sends, not a fixed slice: no busy loop, no added delay.
            readable([self.sock], left)

    def wait_for(self, predicate, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.02)
            if predicate():
                return True
            if self.closed:
                return predicate()
        return False

    def text(self, row):
        return self.screen.display[row - 1]

    def cell(self, column, row):
        return self.screen.buffer[row - 1][column - 1]

    def send(self, data):
        self.sock.sendall(data)

    def hang_up(self):
        self.sock.close()
        self.closed = True


def start_door(langdoor, node, com1, extra_env=None, args=()):
    env = dict(os.environ)
    env.update({"LANGDOOR_CONSOLE": "none", "LANGDOOR_COM1": com1})
    env.update(extra_env or {})
    return subprocess.Popen([langdoor, node.cfg, *args], env=env, cwd=node.dir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
