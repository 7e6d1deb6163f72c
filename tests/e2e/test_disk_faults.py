"""The selection file on a full disk and under a failing write.

- A full disk (a small tmpfs of the test's own, in a mount namespace of its own): the
  record is rewritten in place, so it needs no new space and is stored; the door log on
  that disk is lost quietly. A selection file whose blocks were never written (sparse)
  needs space: the write fails, the door reports the disk write error (101) and exits
  with it, and the old file is intact.
- A write error: a file-size limit below the record's end, with SIGXFSZ ignored (as a
  BBS may start the door) and at its default action (which the door must not die of):
  101 reported, the old bytes intact.
The full-disk cases need root (a mount); elsewhere they are skipped with a message."""
import ctypes
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import PROMPT, RIP_QUERY, Line, Node, check, door_sys, ended, finish, signal_name  # noqa: E402
from faults import start_door, stop  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
CLONE_NEWNS = 0x00020000
MS_REC, MS_PRIVATE = 0x4000, 1 << 18


def own_tmpfs(size):
    """A tmpfs of size bytes seen by this process and its children only; None (with the
    reason) where the test may not mount."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return None, f"no mount namespace: {os.strerror(ctypes.get_errno())}"
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return None, f"mounts not private: {os.strerror(ctypes.get_errno())}"
    where = tempfile.mkdtemp(prefix="langdoor-disk-")
    if libc.mount(b"tmpfs", where.encode(), b"tmpfs", 0, f"size={size},mode=0755".encode()) != 0:
        os.rmdir(where)
        return None, f"no tmpfs: {os.strerror(ctypes.get_errno())}"
    return where, None


def fill(directory):
    """Writes a filler file until the disk is full."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass
        try:
            while True:
                f.write(b"\0")
        except OSError:
            pass


def choose(line):
    """The caller chooses 3 and answers the RIP query."""
    if line.wait_for(PROMPT):
        line.send(b"3\r")
        if line.wait_for(RIP_QUERY):
            line.send(b"RIPSCRIP015400")
    line.wait_for(b"never sent")  # until the door closes the line


def run_door(node, log_path=None, preexec=None):
    """The door's exit status, and its log when it went to no file (log_path None): a
    pipe, which no file-size limit or full disk touches."""
    line = Line()
    with open(log_path or os.devnull, "ab") as log:
        door = start_door(LANGDOOR, node, line.setting, log=log if log_path else subprocess.PIPE, preexec=preexec)
    try:
        choose(line)
        status = ended(door)
        told = b"" if log_path else door.stderr.read()
        return status, told.decode("utf-8", "replace")
    finally:
        stop(door, line, door.stderr)


def full_disk(mount):
    # Rewritten in place: stored on a full disk; the log on that disk is lost quietly.
    node = Node(drop_text=door_sys())
    disk_node = shutil.copytree(node.dir, os.path.join(mount, "node1"))
    node.dir, node.cfg, node.selection = disk_node, os.path.join(disk_node, "langdoor.cfg"), \
        os.path.join(disk_node, "selection.dat")
    with open(node.cfg, "wb") as f:  # the configuration names the node's own files
        f.write(f"GAP\r\n{disk_node}\r\nTest BBS\r\nThe Sysop\r\n0\r\n{node.selection}\r\n"
                f"{os.path.join(disk_node, 'languages.txt')}\r\n".encode())
    fill(mount)
    before = set(os.listdir(disk_node))
    status, _ = run_door(node, os.path.join(disk_node, "door.log"))
    record = node.record()
    check(status == 0, f"full disk: exit status {signal_name(status)}")
    check(len(record) == 256 and struct.unpack_from("<h", record, 38)[0] == 3
          and record[:38] == node.original[:38], "full disk: the choice rewritten in place")
    check(set(os.listdir(disk_node)) - before <= {"door.log"}, "full disk: nothing else made in the node")
    print(f"full disk, record in place: exit {signal_name(status)}, choice stored", flush=True)

    # A sparse selection file: its one page must be found at the write, and is not.
    os.unlink(os.path.join(mount, "filler"))
    with open(node.selection, "wb") as f:
        f.truncate(256)
    fill(mount)
    status, log = run_door(node)
    with open(node.selection, "rb") as f:
        after = f.read()
    check(status == 101, f"full disk, sparse file: exit status {signal_name(status)}, not 101")
    check(after == b"\0" * 256, "full disk, sparse file: the old file changed")
    check("Run-time error 101: disk write error" in log, "full disk, sparse file: the error not reported")
    print(f"full disk, sparse record: exit {signal_name(status)}, old file intact", flush=True)


def file_size_limit(sigxfsz_ignored):
    def limit():
        if sigxfsz_ignored:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))

    node = Node(drop_text=door_sys())
    before = set(os.listdir(node.dir))
    status, log = run_door(node, preexec=limit)
    how = "SIGXFSZ ignored" if sigxfsz_ignored else "SIGXFSZ at its default"
    check(status == 101, f"file-size limit, {how}: exit status {signal_name(status)}, not 101")
    check(node.record() == node.original, f"file-size limit, {how}: the old bytes changed")
    check(set(os.listdir(node.dir)) == before, f"file-size limit, {how}: files left or lost in the node")
    check("Run-time error 101: disk write error" in log, f"file-size limit, {how}: the error not reported")
    print(f"file-size limit 100 bytes, {how}: exit {signal_name(status)}", flush=True)


file_size_limit(sigxfsz_ignored=True)
file_size_limit(sigxfsz_ignored=False)
mount, reason = own_tmpfs(64 * 1024)
if mount is None:
    print(f"full-disk cases skipped: {reason}")
else:
    try:
        full_disk(mount)
    finally:
        ctypes.CDLL(None).umount2(mount.encode(), 2)  # MNT_DETACH
        os.rmdir(mount)

finish("the selection file survived every failed write")
