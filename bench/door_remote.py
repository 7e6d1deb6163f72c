"""Whole-process figures of the door for a remote caller over a loopback telnet line:
start-up to menu, resident memory and CPU while it waits at the prompt, and the caller's
keystroke-to-echo time.

Usage: python3 door_remote.py BUILD_DIR_OR_LANGDOOR [--keys N] [--idle S] [--starts N] [--speed BPS]
"""
import argparse
import collections
import math
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from caller import Node, door_sys, free_port, start_door, strip_telnet  # noqa: E402

PROMPT = b"Enter number for Language selection : "
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Line:
    """The caller's end as a raw socket: telnet commands dropped, nothing else in the way."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = bytearray()  # a telnet command split across reads
        self.received = bytearray()

    def _strip(self, data):
        out, self.pending = strip_telnet(self.pending, data)
        return out

    def read_until(self, wanted, deadline_ns):
        """Receives until `wanted` has arrived; returns the perf_counter_ns of that moment."""
        while wanted not in self.received:
            left = (deadline_ns - time.perf_counter_ns()) / 1e9
            if left <= 0:
                raise TimeoutError(f"waiting for {bytes(wanted)!r}")
            self.sock.settimeout(left)
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError(f"door closed the line waiting for {bytes(wanted)!r}")
            self.received += self._strip(data)
        return time.perf_counter_ns()


def connect(port, deadline_ns):
    """Connects as soon as the door listens; returns the socket and the successful attempt's start."""
    while True:
        attempt = time.perf_counter_ns()
        sock = socket.socket()
        try:
            sock.connect(("127.0.0.1", port))
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return sock, attempt
        except ConnectionRefusedError:
            sock.close()
            if attempt > deadline_ns:
                raise TimeoutError("door never listened")
            time.sleep(0.0002)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:  # nanoseconds on a CPU, finer than the ticks
        return int(f.read().split()[0])


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return -1


def rollup_field(pid, name):
    """A figure of /proc/PID/smaps_rollup in kB: what the door costs beside its shared libraries."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def percentile(sorted_values, p):
    index = max(0, math.ceil(p / 100.0 * len(sorted_values)) - 1)  # nearest rank
    return sorted_values[index]


class Door:
    """One door on a scratch node, started and timed up to its number prompt."""

    def __init__(self, langdoor, speed, locked="0"):
        self.node = Node(drop_text=door_sys(speed=str(speed)), locked=locked)
        self.port = free_port()
        started = time.perf_counter_ns()
        self.process = start_door(langdoor, self.node, f"listen:127.0.0.1:{self.port},telnet")
        deadline = started + 10 * 10**9
        try:
            sock, connected = connect(self.port, deadline)
            self.line = Line(sock)
            prompted = self.line.read_until(PROMPT, deadline)
        except Exception:
            self.kill()
            raise
        self.start_to_prompt_ns = prompted - started
        self.connect_to_prompt_ns = prompted - connected
        self.menu_bytes = len(self.line.received)

    @property
    def pid(self):
        return self.process.pid

    def choose(self, number):
        self.line.sock.sendall(f"{number}\r".encode())

    def finish(self, number, timeout=15):
        """Waits for the end after a choice; the unanswered RIP query costs the door 3 s."""
        try:
            code = self.process.wait(timeout)
        except Exception:
            self.kill()
            return None, "door did not end"
        self.line.sock.close()
        record = self.node.record()
        shutil.rmtree(self.node.dir, ignore_errors=True)
        if len(record) != 256 or struct.unpack_from("<h", record, 38)[0] != number:
            return code, "selection record not written"
        return code, None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.node.dir, ignore_errors=True)


KEY_GAP = 0.001  # seconds between keystrokes: a fast typist, within any line's pace


def keystrokes(line, count, warmup=20):
    """Digit then backspace, each waited for, a millisecond apart (the door is asleep in its
    idle wait when each comes, and the keys stay within the line's speed, which paces what
    the door takes); only the digit's echo is the figure."""
    line.received.clear()
    digit_ns, backspace_ns = [], []
    for i in range(count + warmup):
        deadline = time.perf_counter_ns() + 2 * 10**9
        for key, times in ((b"5", digit_ns), (b"\b", backspace_ns)):
            time.sleep(KEY_GAP)
            line.received.clear()
            sent = time.perf_counter_ns()
            line.sock.sendall(key)
            echoed = line.read_until(key, deadline)
            if i >= warmup:
                times.append(echoed - sent)
            # Anything but the echo would mean the door sends more than it should.
            if bytes(line.received) != key:
                raise AssertionError(f"echo of {key!r} came as {bytes(line.received)!r}")
    return sorted(digit_ns), sorted(backspace_ns)


def socat_echo(count):
    """The same keystrokes against socat echoing on loopback: the floor the door's echo is
    measured against."""
    port = free_port()
    echo = subprocess.Popen(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,nodelay", "PIPE"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        sock, _ = connect(port, time.perf_counter_ns() + 10 * 10**9)
        try:
            return keystrokes(Line(sock), count)
        finally:
            sock.close()
    finally:
        if echo.poll() is None:
            echo.terminate()
        _, err = echo.communicate(timeout=10)
        if echo.returncode not in (0, -15, 143):
            raise RuntimeError(f"socat ended with {echo.returncode}: {err.decode(errors='replace')}")


def traced_keystrokes(door, count):
    """The door's system calls while the caller types count digits and backspaces, each
    waited for: strace attached to the door for those rounds only."""
    log = tempfile.NamedTemporaryFile(prefix="langdoor-strace-", suffix=".log", delete=False)
    log.close()
    tracer = subprocess.Popen(["strace", "-p", str(door.pid), "-o", log.name],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        attached = tracer.stderr.readline()
        if b"attached" not in attached:
            raise RuntimeError(f"strace did not attach: {attached!r}")
        keystrokes(door.line, count, warmup=0)
    finally:
        tracer.send_signal(signal.SIGINT)
        tracer.communicate(timeout=10)
    calls = collections.Counter()
    with open(log.name) as f:
        for line in f:
            match = re.match(r"(?:<\.\.\. )?(\w+)[( ]", line)
            if match and not line.startswith(("---", "+++")):
                calls[match.group(1)] += 1
    os.unlink(log.name)
    return calls, 2 * count


PASTE_LINES = 655


def paste_text():
    """655 lines of 98 letters and digits with CR LF (64 KB), then the number 3."""
    lines = []
    for i in range(PASTE_LINES):
        lines.append((f"Line {i + 1:04d} " + "abcdefghijklmnopqrstuvwxyz" * 4)[:98].encode())
    return lines, b"".join(line + b"\r\n" for line in lines) + b"3\r\n"


def paste(langdoor):
    """A caller at a locked 115200 pastes 64 KB at the prompt, then a number. Gives the
    time until the door has taken it all (its RIP query after the choice), how many lines
    came back whole and in order in its echo, and the stored choice (None when the door
    never took the number)."""
    door = Door(langdoor, 115200, locked="115200")
    lines, data = paste_text()
    sock = door.line.sock
    sock.setblocking(False)
    door.line.received.clear()
    sent = 0
    started = time.perf_counter_ns()
    last_output = started
    taken = None
    try:
        while taken is None:
            now = time.perf_counter_ns()
            if now - started > 120 * 10**9:
                raise TimeoutError("paste not taken in 120 s")
            # Everything sent and the door silent for 3 s: the number was lost.
            if sent == len(data) and now - last_output > 3 * 10**9:
                break
            readable, writable, _ = select.select([sock], [sock] if sent < len(data) else [], [], 0.5)
            if writable:
                try:
                    sent += sock.send(data[sent:sent + 65536])
                except BlockingIOError:
                    pass
            if readable:
                chunk = sock.recv(65536)
                if not chunk:
                    raise ConnectionError("door closed the line during the paste")
                door.line.received += door.line._strip(chunk)
                last_output = time.perf_counter_ns()
                if b"\x1b[!" in door.line.received:
                    taken = last_output - started
        echoed = bytes(door.line.received)
        whole, at = 0, 0
        for line in lines:
            found = echoed.find(line, at)
            if found >= 0:
                whole += 1
                at = found + len(line)
        sock.setblocking(True)
        code, problem = door.finish(3) if taken is not None else (None, "number never taken")
        return taken, whole, code, problem
    finally:
        door.kill()


def idle(door, seconds):
    pid = door.pid
    switches = lambda: (status_field(pid, "voluntary_ctxt_switches")
                        + status_field(pid, "nonvoluntary_ctxt_switches"))
    ticks0, ns0, sw0, wall0 = cpu_ticks(pid), cpu_ns(pid), switches(), time.perf_counter_ns()
    time.sleep(seconds)
    ticks1, ns1, sw1, wall1 = cpu_ticks(pid), cpu_ns(pid), switches(), time.perf_counter_ns()
    wall = (wall1 - wall0) / 1e9
    return (100.0 * (ticks1 - ticks0) / CLOCK_TICKS / wall, 100.0 * (ns1 - ns0) / 1e9 / wall,
            (sw1 - sw0) / wall, wall)


def ms(ns):
    return ns / 1e6


def door_binary(target):
    """The langdoor of a build directory, or the binary named; None when it is no program."""
    langdoor = os.path.join(target, "langdoor") if os.path.isdir(target) else target
    langdoor = os.path.abspath(langdoor)
    return langdoor if os.access(langdoor, os.X_OK) else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target", help="build directory or the langdoor binary")
    parser.add_argument("--keys", type=int, default=1000)
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--speed", type=int, default=38400, help="the caller's speed in DOOR.SYS")
    args = parser.parse_args()
    langdoor = door_binary(args.target)
    if langdoor is None:
        print(f"door_remote: no door at {args.target}")
        return 2

    failures = []
    doors = []
    try:
        door = Door(langdoor, args.speed)
        doors.append(door)
        time.sleep(0.5)  # let it settle into its wait
        rss = status_field(door.pid, "VmRSS")
        hwm = status_field(door.pid, "VmHWM")
        pss = rollup_field(door.pid, "Pss")
        private = rollup_field(door.pid, "Private_Dirty")
        print(f"door_remote: resident memory at the prompt: VmRSS {rss / 1024:.2f} MB "
              f"(peak VmHWM {hwm / 1024:.2f} MB, PSS {pss / 1024:.2f} MB, private dirty "
              f"{private / 1024:.2f} MB; aim < 4 MB)")

        ticks_pct, ns_pct, wakeups, wall = idle(door, args.idle)
        print(f"door_remote: CPU waiting at the prompt: {ticks_pct:.3f} % of one core by utime+stime, "
              f"{ns_pct:.3f} % by scheduler run time, {wakeups:.1f} context switches/s "
              f"over {wall:.1f} s (aim < 0.5 %)")

        before = status_field(door.pid, "voluntary_ctxt_switches")
        digit, backspace = keystrokes(door.line, args.keys)
        per_key = (status_field(door.pid, "voluntary_ctxt_switches") - before) / (2 * (args.keys + 20))
        print(f"door_remote: keystroke to echo over {len(digit)} keys: p50 {ms(percentile(digit, 50)):.3f} ms, "
              f"p99 {ms(percentile(digit, 99)):.3f} ms, max {ms(digit[-1]):.3f} ms (aim p99 < 1 ms); "
              f"{per_key:.2f} wake-ups (voluntary context switches) a keystroke")
        print(f"door_remote: backspace to echo over {len(backspace)} keys: "
              f"p50 {ms(percentile(backspace, 50)):.3f} ms, p99 {ms(percentile(backspace, 99)):.3f} ms, "
              f"max {ms(backspace[-1]):.3f} ms")
        echoed, _ = socat_echo(args.keys)
        print(f"door_remote: socat echo over {len(echoed)} keys: p50 {ms(percentile(echoed, 50)):.3f} ms, "
              f"p99 {ms(percentile(echoed, 99)):.3f} ms, max {ms(echoed[-1]):.3f} ms "
              f"(the door's p99 is {percentile(digit, 99) / percentile(echoed, 99):.2f} times this)")

        calls, keys = traced_keystrokes(door, 200)
        total = sum(calls.values())
        listing = ", ".join(f"{name} {count / keys:.2f}" for name, count in calls.most_common())
        print(f"door_remote: system calls a keystroke to echo (strace, {keys} keys): {total / keys:.2f} "
              f"(aim <= 4); wake-ups (ppoll) {calls['ppoll'] / keys:.2f}; {listing}")

        taken, whole, code, problem = paste(langdoor)
        if taken is not None:
            print(f"door_remote: 64 KB paste of {PASTE_LINES} lines at a locked 115200, then a number: taken in "
                  f"{taken / 1e9:.2f} s, {whole} of {PASTE_LINES} lines echoed whole and in order")
        else:
            print(f"door_remote: 64 KB paste of {PASTE_LINES} lines at a locked 115200, then a number: "
                  f"the number was lost; {whole} of {PASTE_LINES} lines echoed whole and in order")
        if problem or code != 0 or whole != PASTE_LINES:
            failures.append(f"paste: exit code {code}, {problem or 'ok'}, {whole} lines whole")

        # More starts for the start-up figures; they wait side by side and end together.
        for _ in range(args.starts - 1):
            doors.append(Door(langdoor, args.speed))
        starts = sorted(d.start_to_prompt_ns for d in doors)
        connects = sorted(d.connect_to_prompt_ns for d in doors)
        print(f"door_remote: connect to prompt received ({door.menu_bytes} bytes), {len(doors)} starts: "
              f"first {ms(door.connect_to_prompt_ns):.2f} ms, p50 {ms(percentile(connects, 50)):.2f} ms, "
              f"max {ms(connects[-1]):.2f} ms")
        print(f"door_remote: process start to prompt received, {len(doors)} starts: "
              f"first {ms(door.start_to_prompt_ns):.2f} ms, p50 {ms(percentile(starts, 50)):.2f} ms, "
              f"max {ms(starts[-1]):.2f} ms (aim < 20 ms)")

        # A caller that hangs up at the prompt: from the close to the door's exit.
        hung = Door(langdoor, args.speed)
        hung_up = time.perf_counter_ns()
        hung.line.sock.close()
        try:
            code = hung.process.wait(15)
            ended = time.perf_counter_ns()
            print(f"door_remote: hang-up at the prompt to the door's exit: {ms(ended - hung_up):.2f} ms "
                  f"(exit code {code})")
            if code != 0:
                failures.append(f"hung-up door: exit code {code}")
        finally:
            hung.kill()

        for number, d in enumerate(doors, 1):
            d.choose((number - 1) % 12 + 1)
        for number, d in enumerate(doors, 1):
            code, problem = d.finish((number - 1) % 12 + 1)
            if problem or code != 0:
                failures.append(f"door {number}: exit code {code}, {problem or 'ok'}")
        doors = []
    except Exception as error:
        failures.append(f"{error!r}")
    finally:
        for d in doors:
            d.kill()
    for failure in failures:
        print("door_remote: FAIL:", failure)
    if not failures:
        print("door_remote: every door ended with exit code 0 and wrote its choice")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
