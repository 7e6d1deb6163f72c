"""How fast the one-liners door posts on its shared wall, as a BBS runs it: whole visits
(process start, the wall shown, "A", the line, the record written and committed, the
end) on one node one after another, the same on a wall that trims at every post (500
kept), and sixteen nodes posting at once on one wall. Times from time.perf_counter; each
visit must end with exit code 0 and the line on the wall.

Usage: python3 wall_posts.py BUILD_DIR_OR_ONELINERS [--visits N]
"""
import argparse
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from wall_visits import POSTED, Node, post  # noqa: E402


def find(path):
    path = os.path.abspath(path)
    return os.path.join(path, "oneliners") if os.path.isdir(path) else path


def visits(binary, node, count, label):
    times = []
    for i in range(count):
        start = time.perf_counter()
        visit, status = post(binary, node, f"{label} {i}")
        times.append(time.perf_counter() - start)
        if status != 0 or POSTED not in visit.heard:
            sys.exit(f"{label}: visit {i} failed: exit {status}, {bytes(visit.log)!r}")
    times.sort()
    print(f"{label}: {count} visits, p50 {statistics.median(times) * 1000:.2f} ms, "
          f"p99 {times[int(len(times) * 0.99) - 1] * 1000:.2f} ms, max {times[-1] * 1000:.2f} ms")


def race(binary, root, nodes, posts):
    wall = os.path.join(root, "race.dat")
    members = [Node(root, 100 + n, wall, keep="100000") for n in range(nodes)]
    failed = []

    def run(node):
        for i in range(posts):
            visit, status = post(binary, node, f"race {i}")
            if status != 0:
                failed.append(status)

    threads = [threading.Thread(target=run, args=(node,)) for node in members]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.perf_counter() - start
    records = os.path.getsize(wall) // 512
    print(f"race: {nodes} nodes x {posts} posts in {took:.2f} s ({nodes * posts / took:.0f} posts a second), "
          f"{records} records, {len(failed)} failed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--visits", type=int, default=300)
    args = parser.parse_args()
    binary = find(args.build)
    with tempfile.TemporaryDirectory(prefix="oneliners-bench-") as root:
        print(f"nproc {os.cpu_count()}, wall in {root}")
        visits(binary, Node(root, 1, os.path.join(root, "wall.dat"), keep="100000"), args.visits, "post")
        trimmed = Node(root, 2, os.path.join(root, "trimmed.dat"), keep="500")
        visits(binary, trimmed, 500, "fill")
        visits(binary, trimmed, args.visits, "post with a trim of 500")
        race(binary, root, 16, 100)


main()
