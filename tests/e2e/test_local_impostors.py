"""Another local user against the door and its sysop: a socket name taken first is never
talked to by `--watch` (two real users: one makes the name, the other attaches), socket
names with escapes show as pictures in the list and the title, another user's symlink
never leads the door's write, and another user's stale socket is named with its owner.
Cases that need a second user are skipped with a message where none can be used."""
import os
import pty
import pwd
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Node, check, door_sys, exit_with_checks, wait_for  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
PROMPT = b"Enter number for Language selection : "
RIP_QUERY = b"\x1b[!"
DEADLINE = 30
STATUS_HELLO = b"langdoor-watch/1 status\n"


def other_user():
    """A second real user this test may run programs as, or None with the reason told."""
    if os.geteuid() != 0:
        print("SKIP: a second user: the test needs root to run programs as nobody")
        return None
    if shutil.which("runuser") is None:
        print("SKIP: a second user: runuser is not installed")
        return None
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        print("SKIP: a second user: there is no user nobody")
        return None


def as_user(name):
    """Popen's arguments that run a program as that user, without groups of root's."""
    if name is None:
        return {}
    entry = pwd.getpwnam(name)
    return {"user": entry.pw_uid, "group": entry.pw_gid, "extra_groups": []}


def shared_scratch():
    """A scratch directory another user can reach and write, sticky as /tmp is, with a
    copy of the program in it (the tree may sit in a 0700 directory)."""
    scratch = tempfile.mkdtemp(prefix="ld-impostor-")
    os.chmod(scratch, 0o1777)
    program = os.path.join(scratch, "langdoor")
    shutil.copy2(LANGDOOR, program)
    os.chmod(program, 0o755)
    return scratch, program


# A listener run as another user: it takes one connection at a time and writes what it
# hears to a file (before it answers, when it answers); it answers nothing unless told
# to answer a status line.
IMPOSTOR = r"""
import os, socket, sys
path, heard, answer = sys.argv[1], sys.argv[2], sys.argv[3].encode()
s = socket.socket(socket.AF_UNIX)
s.bind(path)
os.chmod(path, 0o777)
s.listen(8)
open(heard + ".ready", "w").close()
while True:
    c, _ = s.accept()
    c.settimeout(3)
    got = b""
    try:
        while True:
            data = c.recv(4096)
            if not data:
                break
            got += data
            if answer and got.endswith(b"\n"):
                # Kept before the answer goes: the test may end this listener as soon as
                # the watcher has had it.
                with open(heard, "ab") as f:
                    f.write(got)
                got = b""
                c.sendall(answer + b"\n")
                break
    except OSError:
        pass
    with open(heard, "ab") as f:
        f.write(got)
    c.close()
"""


class Impostor:
    def __init__(self, user, path, heard, answer=""):
        self.heard = heard
        command = [sys.executable, "-c", IMPOSTOR, path, heard, answer]
        # Started as that user itself (no runuser in between), so that killing it ends it.
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        **as_user(user))
        check(wait_for(lambda: os.path.exists(heard + ".ready"), DEADLINE), f"{path}: the impostor listens")

    def what_it_heard(self):
        return open(self.heard, "rb").read() if os.path.exists(self.heard) else b""

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stderr.close()


def watch(program, target, user=None, typed=b""):
    command = [program, "--watch", target]
    if user is not None:
        command = ["runuser", "-u", user, "--"] + command
    try:
        return subprocess.run(command, input=typed, capture_output=True, timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        return None


def impostor_sockets():
    nobody = other_user()
    if nobody is None:
        return
    scratch, program = shared_scratch()
    try:
        # Another user made the name first; root attaches: told, refused, nothing sent.
        path = os.path.join(scratch, "node1.sock")
        fake = Impostor("nobody", path, os.path.join(scratch, "heard1"))
        result = watch(program, path)
        told = re.compile(rf"langdoor: will not watch {re.escape(path)}: it is held by user nobody "
                          rf"\(uid {nobody.pw_uid}, pid \d+\), not by a door of yours\n")
        check(result is not None and result.returncode == 1, "root watcher, nobody's socket: exit code 1")
        check(result is not None and told.fullmatch(result.stderr.decode()) is not None,
              f"root watcher, nobody's socket: one line naming path and owner: {result and result.stderr!r}")
        listed = watch(program, scratch, typed=b"\n")
        check(listed is not None and b"not listed: " + path.encode() in listed.stderr,
              f"root's list leaves the impostor out: {listed and listed.stderr!r}")
        fake.stop()
        check(fake.what_it_heard() == b"", f"the impostor heard nothing: {fake.what_it_heard()!r}")

        # Root made the name; another user attaches: its own user is not root.
        path = os.path.join(scratch, "node2.sock")
        fake = Impostor(None, path, os.path.join(scratch, "heard2"))
        result = watch(program, path, user="nobody")
        check(result is not None and result.returncode == 1, "nobody's watcher, root's socket: exit code 1")
        check(result is not None and f"langdoor: will not watch {path}: it is held by user root (uid 0".encode()
              in result.stderr, f"nobody's watcher, root's socket: {result and result.stderr!r}")
        fake.stop()
        check(fake.what_it_heard() == b"", f"root's listener heard nothing: {fake.what_it_heard()!r}")

        # Root trusts the door of the owner of a directory nobody else may write, and no
        # other: the same listener in a directory others may write is refused.
        for mode, trusted in ((0o755, True), (0o777, False)):
            own = os.path.join(scratch, f"nobodys-{mode:o}")
            os.mkdir(own)
            os.chown(own, nobody.pw_uid, nobody.pw_gid)
            os.chmod(own, mode)
            path = os.path.join(own, "node3.sock")
            fake = Impostor("nobody", path, os.path.join(own, "heard"), answer="=3\tANN\t1\t2\tonline\t")
            listed = watch(program, own, typed=b"\n")
            fake.stop()
            shown = listed is not None and b"node3.sock" in listed.stdout
            check(shown == trusted, f"root, a directory of nobody's with mode {mode:o}: listed {shown}, "
                                    f"expected {trusted}: {listed and (listed.stdout, listed.stderr)!r}")
            check(fake.what_it_heard() == (STATUS_HELLO if trusted else b""),
                  f"mode {mode:o}: heard {fake.what_it_heard()!r}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


class FakeDoor(threading.Thread):
    """A door of the test's own user on a socket: it answers a status, or an attach with
    "+", keeping that connection until the test lets it go."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(path)
        self.listener.listen(4)
        self.listener.settimeout(DEADLINE)
        self.attached = []
        self.start()

    def let_go(self):
        for conn in self.attached:
            conn.close()
        self.listener.close()

    def run(self):
        try:
            while True:
                conn, _ = self.listener.accept()
                conn.settimeout(DEADLINE)
                line = b""
                while not line.endswith(b"\n"):
                    data = conn.recv(1)
                    if not data:
                        break
                    line += data
                if b" status" in line:
                    conn.sendall(b"=1\tANN\t1\t2\tonline\t\n")
                else:
                    conn.sendall(b"+\n")
                    self.attached.append(conn)
                    continue
                conn.close()
        except OSError:
            pass


def names_with_escapes():
    with tempfile.TemporaryDirectory() as scratch:
        name = "n\x1b]0;pwn\x07\x1b[2J.sock"
        path = os.path.join(scratch, name)
        door = FakeDoor(path)
        listed = watch(LANGDOOR, scratch, typed=b"\n")
        check(listed is not None and listed.returncode == 0, f"the list: exit code {listed and listed.returncode}")
        if listed is not None:
            check(b"\x1b" not in listed.stdout + listed.stderr and b"\x07" not in listed.stdout + listed.stderr,
                  f"the list shows no raw escape: {listed.stdout!r}")
            check("n←]0;pwn•←[2J.sock" in listed.stdout.decode("utf-8", "replace"),
                  f"the list shows the name's control bytes as pictures: {listed.stdout!r}")

        # The title, on a terminal of the watcher's own.
        master, slave = pty.openpty()
        watcher = subprocess.Popen([LANGDOOR, "--watch", path], stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        drawn = b""
        deadline = time.monotonic() + DEADLINE
        poller = select.poll()
        poller.register(master, select.POLLIN)
        while b"detaches)\x07" not in drawn and watcher.poll() is None and time.monotonic() < deadline:
            if poller.poll(200):
                try:
                    drawn += os.read(master, 65536)
                except OSError:
                    break
        door.let_go()  # the door is gone: the watcher ends
        while watcher.poll() is None and time.monotonic() < deadline:
            if poller.poll(200):
                try:
                    os.read(master, 65536)
                except OSError:
                    break
        try:
            watcher.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            watcher.kill()
            watcher.wait()
        os.close(master)
        title = re.search(rb"\x1b\]2;langdoor: (.*?) \(Ctrl-\] detaches\)\x07", drawn, re.S)
        check(title is not None, f"the title is set: {drawn[:300]!r}")
        if title is not None:
            check(not re.search(rb"[\x00-\x1f\x7f]", title.group(1)),
                  f"the title holds no control byte: {title.group(1)!r}")


def serve(node, com1_env=None):
    """A caller over tcp: takes the menu, chooses 2, answers the RIP probe. The exit code."""
    with socket.socket() as bbs:
        bbs.bind(("127.0.0.1", 0))
        bbs.listen(1)
        bbs.settimeout(DEADLINE)
        env = dict(os.environ, LANGDOOR_CONSOLE="none", LANGDOOR_COM1=f"tcp:127.0.0.1:{bbs.getsockname()[1]}")
        door = subprocess.Popen([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            conn, _ = bbs.accept()
        except socket.timeout:
            conn = None
        if conn is not None:
            conn.settimeout(DEADLINE)
            heard = b""
            answered = chosen = False
            try:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    heard += data
                    if PROMPT in heard and not chosen:
                        conn.sendall(b"2\r")
                        chosen = True
                    if RIP_QUERY in heard and not answered:
                        conn.sendall(b"RIPSCRIP015400")
                        answered = True
            except (socket.timeout, ConnectionResetError):
                pass
            conn.close()
        try:
            code = door.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            door.kill()
            code = None
        log = door.stderr.read()
        door.stderr.close()
        return code, log


def selection_symlinks():
    nobody = other_user()
    if nobody is None:
        return
    # The selection file a symlink to another file: by another user, by the door's own
    # user, and by another user who owns the directory.
    for owner, directory_owner, followed in (("nobody", "root", False), ("root", "root", True),
                                             ("nobody", "nobody", True)):
        what = f"a link of {owner}'s in a directory of {directory_owner}'s"
        node = Node(drop_text=door_sys())
        victim = os.path.join(node.dir, "victim")
        original = bytes(range(256)) * 3
        with open(victim, "wb") as f:
            f.write(original)
        os.unlink(node.selection)
        os.symlink(victim, node.selection)
        uid = pwd.getpwnam(owner).pw_uid
        os.lchown(node.selection, uid, -1)
        os.chown(node.dir, pwd.getpwnam(directory_owner).pw_uid, -1)
        code, log = serve(node)
        with open(victim, "rb") as f:
            after = f.read()
        if followed:
            check(code == 0, f"{what}: exit code {code}: {log!r}")
            check(after[38:40] == b"\x02\x00" and len(after) == 256,
                  f"{what}: the choice is stored behind the link: {after[36:42]!r}, {len(after)} bytes")
        else:
            check(code == 5, f"{what}: exit code {code}, expected 5: {log!r}")
            check(after == original, f"{what}: the file behind the link is untouched")
            check(b"Run-time error 5: file access denied" in log, f"{what}: the log tells error 5: {log!r}")
        os.chown(node.dir, 0, -1)


def stale_socket_of_another_user():
    """A door of nobody's meets a socket root left in a sticky directory: named with its
    owner, never as "Address already in use"."""
    nobody = other_user()
    if nobody is None:
        return
    scratch, program = shared_scratch()
    try:
        node = Node(drop_text=door_sys())
        os.chmod(node.dir, 0o755)
        for name in os.listdir(node.dir):
            os.chmod(os.path.join(node.dir, name), 0o644)
        for mode, why in ((0o777, "a socket root (uid 0) left is there and may not be removed: "
                                  "Operation not permitted"),
                          (0o600, "another user's socket is there, root's (uid 0)")):
            path = os.path.join(scratch, f"stale-{mode:o}.sock")
            left = socket.socket(socket.AF_UNIX)
            left.bind(path)
            left.close()  # as a killed door leaves it: the name, nobody listening
            os.chmod(path, mode)
            log_path = os.path.join(scratch, f"stale-{mode:o}.log")
            env = dict(os.environ, LANGDOOR_CONSOLE=f"socket:{path}", LANGDOOR_COM1="none")
            with open(log_path, "wb") as log_file:
                door = subprocess.Popen([program, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=log_file, **as_user("nobody"))
            expected = f"Console: LANGDOOR_CONSOLE=socket:{path}: {why}; nobody can watch this door"
            told = wait_for(lambda: expected in open(log_path, encoding="utf-8", errors="replace").read(), DEADLINE)
            text = open(log_path, encoding="utf-8", errors="replace").read()
            check(told, f"stale socket of mode {mode:o}: {text!r}")
            check("Address already in use" not in text, f"stale socket of mode {mode:o}: no bare errno: {text!r}")
            if door.poll() is None:
                door.kill()
            door.wait()
            check(stat.S_ISSOCK(os.lstat(path).st_mode), f"stale socket of mode {mode:o}: root's is left alone")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


for case in (impostor_sockets, names_with_escapes, selection_symlinks, stale_socket_of_another_user):
    print("==", case.__name__)
    case()
exit_with_checks("local impostors: all passed")
