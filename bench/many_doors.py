"""Many doors side by side, all waiting: starts N langdoor processes (default 500), each on
its own scratch node with a DOOR.SYS caller on COM1 at the far end of a socketpair
(LANGDOOR_COM1=fd:N, headless console), waits until every one has sent its number prompt,
then measures the CPU of all of them together over a quiet spell. At the end every door
is sent a number and must end with exit code 0 and that number in its selection record.
Any failure kills every door still running.

Usage: python3 many_doors.py BUILD_DIR_OR_LANGDOOR [--doors N] [--idle S] [--cpus 0,1]
"""
import argparse
import os
import selectors
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from caller import Node, door_sys  # noqa: E402

PROMPT = b"Enter number for Language selection : "
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def find_langdoor(path):
    path = os.path.abspath(path)
    return os.path.join(path, "langdoor") if os.path.isdir(path) else path


class Door:
    def __init__(self, langdoor):
        self.node = Node(drop_text=door_sys(speed="38400"))
        self.caller, door_end = socket.socketpair()
        self.received = bytearray()
        self.prompted = False
        env = dict(os.environ)
        env.update({"LANGDOOR_CONSOLE": "none", "LANGDOOR_COM1": f"fd:{door_end.fileno()}"})
        try:
            self.process = subprocess.Popen([langdoor, self.node.cfg], env=env, cwd=self.node.dir,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, pass_fds=(door_end.fileno(),))
        finally:
            door_end.close()
        self.caller.setblocking(False)

    def take(self):
        try:
            data = self.caller.recv(65536)
        except BlockingIOError:
            return
        if not data:
            raise RuntimeError(f"door {self.process.pid} closed its line before the prompt")
        self.received += data
        if PROMPT in self.received:
            self.prompted = True

    def cpu_ticks(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    def switches(self):
        total = 0
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        return total

    def run_time_ns(self):
        with open(f"/proc/{self.process.pid}/schedstat") as f:
            return int(f.read().split()[0])

    def finish(self, number, deadline):
        """Waits for the end after a choice; the unanswered RIP query costs each door 3 s."""
        try:
            code = self.process.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return "did not end"
        if code != 0:
            return f"exit code {code}"
        record = self.node.record()
        if len(record) != 256 or struct.unpack_from("<h", record, 38)[0] != number:
            return "selection record not written"
        return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def close(self):
        self.caller.close()
        shutil.rmtree(self.node.dir, ignore_errors=True)


def wait_for_prompts(doors, timeout):
    selector = selectors.DefaultSelector()
    for d in doors:
        selector.register(d.caller, selectors.EVENT_READ, d)
    deadline = time.monotonic() + timeout
    waiting = len(doors)
    while waiting > 0:
        left = deadline - time.monotonic()
        if left <= 0:
            raise RuntimeError(f"{waiting} of {len(doors)} doors did not show the prompt in {timeout} s")
        for key, _ in selector.select(min(left, 1.0)):
            d = key.data
            d.take()
            if d.prompted:
                selector.unregister(d.caller)
                waiting -= 1
    selector.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("langdoor")
    ap.add_argument("--doors", type=int, default=500)
    ap.add_argument("--idle", type=float, default=10.0, help="seconds of waiting measured")
    ap.add_argument("--cpus", default="0,1", help="CPUs the doors run on ('' for any)")
    args = ap.parse_args()
    langdoor = find_langdoor(args.langdoor)
    # The doors inherit the benchmark's CPUs: two of them stand for the 2-core machine.
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})

    doors = []
    failed = False
    try:
        started = time.monotonic()
        for _ in range(args.doors):
            doors.append(Door(langdoor))
        spawned = time.monotonic()
        wait_for_prompts(doors, timeout=60 + args.doors * 0.05)
        prompted = time.monotonic()
        print(f"many_doors: {len(doors)} doors on CPUs {args.cpus or 'any'}: spawned in "
              f"{spawned - started:.2f} s, all at the prompt {prompted - started:.2f} s after the first start")

        time.sleep(1.0)  # start-up work done: the doors are waiting
        ticks0 = sum(d.cpu_ticks() for d in doors)
        run0 = sum(d.run_time_ns() for d in doors)
        switches0 = sum(d.switches() for d in doors)
        t0 = time.monotonic()
        time.sleep(args.idle)
        elapsed = time.monotonic() - t0
        ticks = sum(d.cpu_ticks() for d in doors) - ticks0
        run = sum(d.run_time_ns() for d in doors) - run0
        switches = sum(d.switches() for d in doors) - switches0
        by_stat = ticks / CLOCK_TICKS / elapsed * 100.0
        by_sched = run / 1e9 / elapsed * 100.0
        print(f"many_doors: total CPU of {len(doors)} waiting doors over {elapsed:.1f} s: "
              f"{by_stat:.2f} % of one core by stat ticks, {by_sched:.2f} % by schedstat "
              f"({by_sched / len(doors):.3f} % a door); "
              f"{switches / elapsed:.0f} context switches/s ({switches / elapsed / len(doors):.1f} a door)")

        for d in doors:
            d.caller.setblocking(True)
            d.caller.sendall(b"1\r")
        deadline = time.monotonic() + 30
        problems = [(d.process.pid, p) for d in doors if (p := d.finish(1, deadline)) is not None]
        if problems:
            failed = True
            for pid, problem in problems[:10]:
                print(f"many_doors: door {pid}: {problem}", file=sys.stderr)
            print(f"many_doors: {len(problems)} of {len(doors)} doors did not end cleanly", file=sys.stderr)
        else:
            print(f"many_doors: all {len(doors)} doors ended with exit code 0 and their selection written")
    except Exception as e:  # any failure: nothing may be left running
        failed = True
        print(f"many_doors: {e}", file=sys.stderr)
    finally:
        for d in doors:
            d.kill()
            d.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
