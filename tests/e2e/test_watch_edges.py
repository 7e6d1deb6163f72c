"""A node's watch socket at its edges: a peer of another user refused, by the socket's mode
and, where the mode lets it through, by the door; a socket a killed door left replaced,
and a live door's never taken by a second door on the same name; a name in a missing
directory; a local logon that waits for a watcher; a watcher too late for its door."""
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import (Caller, Node, Tmux, Watcher, check, door_sys, exit_with_checks, free_port,  # noqa: E402
                    wait_for, wait_for_socket)

LANGDOOR = os.path.abspath(sys.argv[1])
PROMPT = "Enter number for Language selection : "


class Door:
    """A door for a telnet caller (or a local logon), its console a socket, its log a file."""

    def __init__(self, scratch, name, socket_path, local=False):
        self.node = Node(drop_text=door_sys())
        self.log = os.path.join(scratch, name + ".log")
        self.port = free_port()
        env = dict(os.environ, LANGDOOR_CONSOLE=f"socket:{socket_path}",
                   LANGDOOR_COM1="none" if local else f"listen:127.0.0.1:{self.port},telnet")
        args = [LANGDOOR, self.node.cfg] + (["/L"] if local else [])
        with open(self.log, "wb") as log_file:
            self.process = subprocess.Popen(args, env=env, cwd=self.node.dir, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=log_file)

    def log_text(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def logs(self, text, timeout=15):
        return wait_for(lambda: text in self.log_text(), timeout)

    def serve_to_the_end(self, what):
        """A caller takes the menu and chooses; the door ends as ever."""
        caller = Caller(self.port)
        check(caller.wait_for(lambda: PROMPT in caller.text(11)), f"{what}: the caller has the menu")
        caller.send(b"2\r")
        while self.process.poll() is None and not caller.closed:
            caller.pump(0.05)
        check(self.end() == 0, f"{what}: the door ends with exit code 0")

    def end(self, timeout=15):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def refused_peers(tmux, scratch):
    """Another user meets the socket's mode; with the mode opened, the door itself."""
    if os.geteuid() != 0:
        print("SKIP: refused peers of another user: the test needs root to run a watcher as nobody")
        return
    nobody = pwd.getpwnam("nobody")
    shared = os.path.join(scratch, "shared")
    os.makedirs(shared)
    os.chmod(scratch, 0o755)
    os.chmod(shared, 0o755)
    # The build tree may sit where nobody cannot reach (a clone in a 0700 directory): the
    # watcher of another user runs a copy in the scratch directory instead.
    watcher_program = os.path.join(shared, "langdoor")
    shutil.copy(LANGDOOR, watcher_program)
    os.chmod(watcher_program, 0o755)
    reach = subprocess.run(["runuser", "-u", "nobody", "--", watcher_program, "--version"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    if reach.returncode != 0:
        print(f"SKIP: refused peers of another user: nobody cannot run {watcher_program} "
              f"(status {reach.returncode}: {reach.stderr.decode(errors='replace').strip()!r}); "
              "give the test a TMPDIR that every user can reach")
        return
    path = os.path.join(shared, "node1.sock")
    door = Door(scratch, "refusing", path)
    try:
        check(wait_for_socket(path), "refusing: the socket is made")
        check(stat.S_IMODE(os.lstat(path).st_mode) == 0o600, "refusing: mode 0600")
        by_mode = Watcher(tmux, "by-mode", watcher_program, path, scratch, user="nobody")
        check(by_mode.exit_status() == 1, "another user: status 1")
        check(by_mode.shows(f"cannot watch {path}: Permission denied"), f"another user: {by_mode.rows()[:2]!r}")

        os.chmod(path, 0o666)  # a sysop who loosened it: the door still knows its user
        # The watcher sees by the peer's credentials that this is no door of its user's,
        # and says nothing to it.
        by_door = Watcher(tmux, "by-door", watcher_program, path, scratch, user="nobody")
        check(by_door.exit_status() == 1, "another user past the mode: status 1")
        check(by_door.shows(f"langdoor: will not watch {path}: it is held by user root (uid 0, pid "),
              f"another user past the mode: {by_door.text()!r}")
        # A client of another user that greets all the same is refused by the door.
        greeting = ("import socket,sys\n"
                    "s=socket.socket(socket.AF_UNIX); s.settimeout(10); s.connect(sys.argv[1])\n"
                    "s.sendall(b'langdoor-watch/1 attach 80 25\\n'); print(s.recv(512).decode())\n")
        client = subprocess.run(["runuser", "-u", "nobody", "--", sys.executable, "-c", greeting, path],
                                capture_output=True, timeout=30)
        check(b"user nobody may not watch this door; only its own user and root may" in client.stdout,
              f"another user's client: {client.stdout!r} {client.stderr!r}")
        check(door.logs(f"Console: watcher refused: nobody (uid {nobody.pw_uid}, pid "),
              f"the refusal is logged: {door.log_text()}")
        root = Watcher(tmux, "root", LANGDOOR, path, scratch)
        check(root.shows("COM1: waiting for a caller on 127.0.0.1:"), "the door's own user attaches all the same")
        root.detach()
        check(root.exit_status() == 0, "and detaches")
        door.serve_to_the_end("refusing")
    finally:
        door.stop()


def one_name_two_doors(tmux, scratch):
    """A killed door's socket is replaced; a live door's is never taken."""
    path = os.path.join(scratch, "node2.sock")
    killed = Door(scratch, "killed", path)
    check(wait_for_socket(path), "killed: the socket is made")
    killed.process.send_signal(signal.SIGKILL)
    killed.process.wait()
    check(os.path.lexists(path), "a killed door leaves its socket")

    live = Door(scratch, "live", path)
    second = None
    try:
        check(live.logs(f"Console: socket:{path} was left by a door that ended; it is replaced"),
              f"the stale socket is replaced: {live.log_text()}")
        second = Door(scratch, "second", path)
        check(second.logs(f"Console: LANGDOOR_CONSOLE=socket:{path}: another door listens there; "
                          "nobody can watch this door"), f"the second door is told: {second.log_text()}")
        second.serve_to_the_end("second door on the name")
        watcher = Watcher(tmux, "live", LANGDOOR, path, scratch)
        check(watcher.shows("COM1: waiting for a caller"), "the first door's socket still serves its watcher")
        live.serve_to_the_end("the door that kept its name")
        check(watcher.exit_status() == 0 and watcher.shows("has ended"), "its watcher sees the end")
        check(not os.path.lexists(path), "the name is removed at the end")

        late = Watcher(tmux, "late", LANGDOOR, path, scratch)
        check(late.exit_status() == 1, "a watcher too late: status 1")
        check(late.shows(f"cannot watch {path}: no such socket"), f"a watcher too late: {late.rows()[:2]!r}")
    finally:
        live.stop()
        if second is not None:
            second.stop()


def missing_directory(scratch):
    path = os.path.join(scratch, "no", "such", "node3.sock")
    door = Door(scratch, "missing", path)
    try:
        check(door.logs(f"Console: LANGDOOR_CONSOLE=socket:{path}: no such directory; nobody can watch this door"),
              f"a missing directory is told: {door.log_text()}")
        door.serve_to_the_end("missing directory")
    finally:
        door.stop()


def local_logon_waits(tmux, scratch):
    """A local logon on a socket console waits for the sysop, whoever comes first."""
    path = os.path.join(scratch, "local.sock")
    door = Door(scratch, "local", path, local=True)
    try:
        check(wait_for_socket(path), "local: the socket is made")
        check(door.process.poll() is None, "local: the door waits for a watcher, no device read fault")
        watcher = Watcher(tmux, "local", LANGDOOR, path, scratch)
        check(watcher.shows("Please enter your name"), f"local: the name is asked: {watcher.rows()[:3]!r}")
        watcher.send_keys("Ada Sysop", "Enter")
        check(watcher.shows(PROMPT.rstrip()), "local: the menu")
        check(watcher.row(24).startswith(" Ada Sysop"), f"local: the status line: {watcher.row(24)!r}")
        watcher.send_keys("2", "Enter")
        check(door.end() == 0, "local: exit code 0")
        check(door.node.record()[38:40] == b"\x02\x00", "local: language 2 stored")
    finally:
        door.stop()


scratch_dir = tempfile.mkdtemp(prefix="ld-edges-")
tmux_server = Tmux(f"langdoor-watch-edges-{os.getpid()}")
try:
    for scenario in (refused_peers, one_name_two_doors, local_logon_waits):
        print("==", scenario.__name__, flush=True)
        try:
            scenario(tmux_server, scratch_dir)
        except Exception as error:  # a scenario that breaks is a failure, not a crash of the run
            check(False, f"{scenario.__name__} raised {error!r}")
    print("== missing_directory", flush=True)
    try:
        missing_directory(scratch_dir)
    except Exception as error:
        check(False, f"missing_directory raised {error!r}")
finally:
    tmux_server.close()
    shutil.rmtree(scratch_dir, True)
exit_with_checks("a node's watch socket at its edges: all checks passed")
