"""200 doors started at once, each listening for its caller (LANGDOOR_COM1=listen:127.0.0.1:0,
the port it got told on standard error). A caller connects to each, waits for the menu's
prompt and hangs up, every other one with a RST. Every door ends with exit code 0; while it
waits it holds its standard descriptors and its caller's socket and nothing else (the
listening socket is gone once the caller came); afterwards no process, no file in any
node and no descriptor of the test is left. (How much CPU many waiting doors take is
bench/many_doors.py's figure.)"""
import os
import re
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import PROMPT, DEADLINE, Node, check, door_sys, finish, no_core_files, readable, signal_name  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
DOORS = int(os.environ.get("LANGDOOR_MANY_DOORS", "200"))
WAITING = re.compile(rb"COM1: waiting for a caller on 127\.0\.0\.1:(\d+)\n")


def own_descriptors():
    return len(os.listdir("/proc/self/fd"))


def children():
    """The test's child processes (zombies too)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if parent == os.getpid():
            found.append(int(pid))
    return found


def descriptors_of(pid):
    return sorted(os.readlink(f"/proc/{pid}/fd/{fd}").split(":")[0] for fd in os.listdir(f"/proc/{pid}/fd"))


class Door:
    def __init__(self):
        self.node = Node(drop_text=door_sys())
        self.before = set(os.listdir(self.node.dir))
        env = dict(os.environ, LANGDOOR_CONSOLE="none", LANGDOOR_COM1="listen:127.0.0.1:0")
        self.process = subprocess.Popen([LANGDOOR, self.node.cfg], env=env, cwd=self.node.dir,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, preexec_fn=no_core_files)
        self.told = b""
        self.port = None
        self.caller = None
        self.heard = b""
        self.status = None


def each_ready(items, fileno, handle, done, what):
    """Serves every item's descriptor as it becomes readable until done(item) holds for
    all, or the deadline passes (reported with what)."""
    deadline = time.monotonic() + DEADLINE
    waiting = {fileno(item): item for item in items if not done(item)}
    while waiting and time.monotonic() < deadline:
        ready = readable(list(waiting), max(0.0, deadline - time.monotonic()))
        for fd in ready:
            item = waiting[fd]
            handle(item)
            if done(item):
                del waiting[fd]
    check(not waiting, f"{len(waiting)} doors never {what}")
    return not waiting


def read_told(door):
    data = os.read(door.process.stderr.fileno(), 4096)
    door.told += data if data else b"(end)"


def told_port(door):
    found = WAITING.search(door.told)
    if found:
        door.port = int(found.group(1))
    return door.port is not None or door.told.endswith(b"(end)")


def read_heard(door):
    try:
        data = door.caller.recv(65536)
    except ConnectionError:
        data = b""
    door.heard += data if data else b"(end)"


descriptors_before = own_descriptors()
doors = [Door() for _ in range(DOORS)]
try:
    each_ready(doors, lambda d: d.process.stderr.fileno(), read_told, told_port, "told their port")
    for door in doors:
        if door.port is not None:
            door.caller = socket.create_connection(("127.0.0.1", door.port), timeout=DEADLINE)
    callers = [d for d in doors if d.caller is not None]
    each_ready(callers, lambda d: d.caller.fileno(), read_heard,
               lambda d: PROMPT in d.heard or d.heard.endswith(b"(end)"), "showed the prompt")

    # Waiting at the prompt: three standard descriptors and the caller's socket.
    held = {tuple(descriptors_of(d.process.pid)) for d in callers if d.process.poll() is None}
    check(held == {("/dev/null", "/dev/null", "pipe", "socket")}, f"descriptors of a waiting door: {held}")

    for number, door in enumerate(callers):
        if number % 2:
            door.caller.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        door.caller.close()
    deadline = time.monotonic() + DEADLINE
    for door in doors:
        try:
            door.status = door.process.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    ended = [d for d in doors if d.status == 0]
    others = sorted({signal_name(d.status) for d in doors if d.status != 0})
    check(len(ended) == DOORS, f"{DOORS - len(ended)} doors did not end with 0: {others}")
    moved = [d.node.dir for d in doors if set(os.listdir(d.node.dir)) != d.before or d.node.record() != d.node.original]
    check(not moved, f"{len(moved)} nodes changed, e.g. {moved[:3]}")
finally:
    for door in doors:
        if door.process.poll() is None:
            door.process.kill()
        door.process.wait()
        door.process.stderr.close()
        if door.caller is not None:
            door.caller.close()
check(own_descriptors() == descriptors_before, f"the test holds {own_descriptors() - descriptors_before} more descriptors")
check(not children(), f"processes of the test left: {children()}")
finish(f"{DOORS} doors at once: each ended with 0 after its caller hung up, nothing left behind")
