"""The wall under faults, as real processes on the real file:
- posting doors killed at once after the caller's Enter, at whatever point they had
  reached: the wall holds whole lines only, and the next post is not held up;
- a part of a line left at the end (a post that died mid-write): no caller is shown it,
  and the next post writes over it;
- a full disk (a file-size limit just above the wall, SIGXFSZ at its default action):
  the caller is told, the door exits 0, the wall is byte for byte as before;
- the lock held by a stuck process: a reader is not held up; a poster is told after the
  bounded wait and the wall is as before."""
import fcntl
import os
import resource
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wall_visits import ASKED, MENU, POSTED, ROW, Node, Visit, check, finish, oneliners_binary  # noqa: E402
from wall_visits import post, shown_rows, wall_line, wall_lines  # noqa: E402

BINARY = oneliners_binary(sys.argv[1])
SIZE = 512


def record(when, who, text):
    return wall_line(when, who, text)[:-1].ljust(SIZE - 1) + b"\n"


def content(wall):
    with open(wall, "rb") as f:
        return f.read()


def killed_mid_post(root):
    wall = os.path.join(root, "killed.dat")
    node = Node(root, 1, wall)
    kills = 24
    for i in range(kills):
        visit = Visit(BINARY, node)
        if check(visit.wait_for(MENU), f"killed: visit {i} saw no menu"):
            visit.send(b"A")
            if check(visit.wait_for(ASKED), f"killed: visit {i} was not asked for a line"):
                visit.send(f"killed post {i:02d}".encode() + b"\r")
        visit.door.send_signal(signal.SIGKILL)
        visit.end()
    data = content(wall) if os.path.exists(wall) else b""
    check(len(data) % SIZE == 0, f"killed: the wall is {len(data)} bytes, not whole records")
    lines, _ = wall_lines(wall) if data else ([], True)
    texts = [l.split(b"\t")[2].rstrip() for l in lines]
    check(all(t.startswith(b"killed post ") for t in texts), f"killed: lines not whole: {texts}")
    numbers = [int(t.split()[-1]) for t in texts]
    check(numbers == sorted(set(numbers)), f"killed: posts doubled or out of order: {numbers}")
    visit, status = post(BINARY, node, "after the kills")
    check(status == 0 and POSTED in visit.heard, f"killed: the next post: exit {status}, {bytes(visit.log)!r}")
    after, _ = wall_lines(wall)
    check(len(after) == len(lines) + 1 and after[-1].split(b"\t")[2].rstrip() == b"after the kills",
          "killed: the next post is not the one line added")


def torn_tail(root):
    wall = os.path.join(root, "torn.dat")
    whole = [record("2027-01-01 10:0" + str(i), "OLD", f"whole line {i}") for i in range(3)]
    torn = record("2027-01-01 11:00", "TORN", "half a line")[:200]
    with open(wall, "wb") as f:
        f.write(b"".join(whole) + torn)
    node = Node(root, 2, wall)
    visit, status = post(BINARY, node, "over the torn part")
    rows = shown_rows(bytes(visit.heard))
    check(status == 0 and POSTED in visit.heard, f"torn: post exit {status}, {bytes(visit.log)!r}")
    check(len(rows) == 3 and all(ROW.match(r) for r in rows) and not any(b"TORN" in r for r in rows),
          f"torn: the caller was shown {rows}")
    data = content(wall)
    check(data[:3 * SIZE] == b"".join(whole) and len(data) == 4 * SIZE and b"over the torn part" in data[3 * SIZE:],
          f"torn: the wall is {len(data)} bytes: {data[3 * SIZE:3 * SIZE + 80]!r}")


def full_disk(root):
    wall = os.path.join(root, "full.dat")
    with open(wall, "wb") as f:
        f.write(b"".join(record("2027-01-01 10:0" + str(i), "OLD", f"line {i}") for i in range(4)))
    before = content(wall)
    node = Node(root, 3, wall)

    def limit():
        # Room for a part of a record: the write fails half way.
        resource.setrlimit(resource.RLIMIT_FSIZE, (len(before) + 100, len(before) + 100))

    visit, status = post(BINARY, node, "no room for this", preexec=limit)
    check(status == 0, f"full: exit {status}, log {bytes(visit.log)!r}")
    check(b"could not be saved" in visit.heard, f"full: the caller was told {bytes(visit.heard)[-200:]!r}")
    check(b"One-liner not saved: DOS error 101" in visit.log, f"full: log {bytes(visit.log)!r}")
    check(content(wall) == before, "full: the wall changed")


def stuck_lock(root):
    wall = os.path.join(root, "stuck.dat")
    with open(wall, "wb") as f:
        f.write(record("2027-01-01 10:00", "OLD", "before the lock"))
    before = content(wall)
    node = Node(root, 4, wall)
    with open(wall + ".lck", "ab") as holder:
        fcntl.lockf(holder, fcntl.LOCK_EX, 1, 0)
        reader = Visit(BINARY, node)
        check(reader.wait_for(MENU), "stuck: a reader was held up by the lock")
        reader.send(b"Q")
        check(reader.end() == 0, "stuck: the reader did not end")
        visit, status = post(BINARY, node, "while it is stuck")
        check(status == 0 and b"The wall is busy just now" in visit.heard,
              f"stuck: exit {status}, told {bytes(visit.heard)[-160:]!r}")
        check(b"End: one-liner not added: the wall stayed locked" in visit.log, f"stuck: log {bytes(visit.log)!r}")
        check(content(wall) == before, "stuck: the wall changed")
    visit, status = post(BINARY, node, "once it is free")
    check(status == 0 and POSTED in visit.heard, f"stuck: after the holder let go: exit {status}")


with tempfile.TemporaryDirectory(prefix="oneliners-faults-") as scratch:
    killed_mid_post(scratch)
    torn_tail(scratch)
    full_disk(scratch)
    stuck_lock(scratch)
finish("the wall stays whole: kills, a torn end, a full disk, a stuck lock")
