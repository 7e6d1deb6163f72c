"""Sixteen nodes post on one wall at once, each caller after caller, as real processes on
the real file: every post is on the wall exactly once, whole, in each node's order, and
no caller was shown a part of a line. Then a race on a wall that trims: what stays is
exactly the newest lines, none newer than the trim lost."""
import os
import re
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wall_visits import POSTED, ROW, Node, check, finish, oneliners_binary, post, shown_rows  # noqa: E402
from wall_visits import wall_line, wall_lines  # noqa: E402

BINARY = oneliners_binary(sys.argv[1])
NODES = 16
POSTS = 100
TEXT = re.compile(rb"^node (\d\d) post (\d\d\d)$")
RECORD = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d\tcaller(\d+)\t(.*?) *$")
SIZE = 512


def record(line):
    """A wall line as the door pads it to its record."""
    return line[:-1].ljust(SIZE - 1) + b"\n"


def race(root, nodes, posts, keep, what):
    """nodes threads, each posting posts times in turn on its own node; what each was
    shown goes to the checks of the rows."""
    wall = os.path.join(root, "wall.dat")
    members = [Node(root, n, wall, keep=str(keep)) for n in range(1, nodes + 1)]
    shown = []
    lock = threading.Lock()

    def node_run(node, number):
        for i in range(1, posts + 1):
            visit, status = post(BINARY, node, f"node {number:02d} post {i:03d}")
            with lock:
                shown.append(bytes(visit.heard))
                if not check(status == 0 and POSTED in visit.heard,
                             f"{what}: node {number} post {i}: exit {status}, log {bytes(visit.log)!r}"):
                    return

    threads = [threading.Thread(target=node_run, args=(node, n)) for n, node in enumerate(members, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for heard in shown:
        for row in shown_rows(heard):
            check(ROW.match(row) is not None, f"{what}: a caller was shown a row that is no whole line: {row!r}")
    return wall


def posts_of(lines, what):
    """Each node's post numbers in the order the wall holds them; every line checked whole."""
    by_node = {}
    for line in lines:
        if not check(len(line) == SIZE - 1, f"{what}: a line of {len(line)} bytes: {line[:80]!r}"):
            continue
        m = RECORD.match(line)
        t = TEXT.match(m.group(2)) if m else None
        if check(t is not None and int(m.group(1)) == int(t.group(1)), f"{what}: torn or mixed line {line!r}"):
            by_node.setdefault(int(t.group(1)), []).append(int(t.group(2)))
    return by_node


def sixteen_nodes():
    with tempfile.TemporaryDirectory(prefix="oneliners-race-") as root:
        wall = os.path.join(root, "wall.dat")
        old = [record(wall_line("2026-12-31 23:5" + str(i), "CALLER 99", f"node 99 post {i:03d}")) for i in range(3)]
        with open(wall, "wb") as f:
            f.writelines(old)
        race(root, NODES, POSTS, 100000, "race")
        lines, whole = wall_lines(wall)
        check(whole, "race: the wall ends in a part of a line")
        check(len(lines) == len(old) + NODES * POSTS, f"race: {len(lines)} lines, not {len(old) + NODES * POSTS}")
        check([l + b"\n" for l in lines[:3]] == old, "race: the lines from before changed")
        by_node = posts_of(lines[3:], "race")
        for n in range(1, NODES + 1):
            check(by_node.get(n) == list(range(1, POSTS + 1)),
                  f"race: node {n} has posts {by_node.get(n, [])[:5]}... ({len(by_node.get(n, []))} of {POSTS})")


def trimming():
    with tempfile.TemporaryDirectory(prefix="oneliners-trim-") as root:
        keep, nodes, posts = 25, 8, 12
        wall = race(root, nodes, posts, keep, "trim")
        lines, whole = wall_lines(wall)
        check(whole and len(lines) == keep, f"trim: {len(lines)} lines kept, not {keep}")
        # Each node's lines are the newest of its own: a run that ends at its last post.
        for n, numbers in posts_of(lines, "trim").items():
            check(numbers == list(range(posts - len(numbers) + 1, posts + 1)),
                  f"trim: node {n} kept {numbers}, a line newer than the trim is lost")
        check(not os.path.exists(wall + ".new"), "trim: the new file was left behind")


sixteen_nodes()
trimming()
finish("sixteen nodes: every post on the wall once, whole; the trim kept the newest")
