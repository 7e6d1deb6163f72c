"""Figures of a node watched through its socket: from attaching to the whole screen shown,
and the door's CPU at its prompt with no watcher and with an idle watcher attached.

Usage: python3 watch_node.py BUILD_DIR_OR_LANGDOOR [--attaches N] [--idle S]
"""
import argparse
import fcntl
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from caller import Node, door_sys, free_port  # noqa: E402
from door_remote import PROMPT, Line, connect, door_binary, idle, ms, percentile  # noqa: E402

FRAME_END = re.compile(rb"\x1b\[\?25[hl]")  # the first frame after an attach ends with the cursor's state
SHOWN_PROMPT = PROMPT.decode().rstrip()


class WatchedDoor:
    """A door at its number prompt for a telnet caller, its console a socket."""

    def __init__(self, langdoor, scratch):
        self.node = Node(drop_text=door_sys())
        self.socket = os.path.join(scratch, "node1.sock")
        port = free_port()
        env = dict(os.environ, LANGDOOR_CONSOLE=f"socket:{self.socket}",
                   LANGDOOR_COM1=f"listen:127.0.0.1:{port},telnet")
        self.log = os.path.join(scratch, "door.log")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([langdoor, self.node.cfg], env=env, cwd=self.node.dir,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.perf_counter_ns() + 10 * 10**9
        sock, _ = connect(port, deadline)
        self.line = Line(sock)
        self.line.read_until(PROMPT, deadline)

    @property
    def pid(self):
        return self.process.pid

    def finish(self):
        self.line.sock.sendall(b"1\r")
        code = self.process.wait(15)
        self.line.sock.close()
        shutil.rmtree(self.node.dir, ignore_errors=True)
        return code

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.node.dir, ignore_errors=True)


def attach_by_protocol(path):
    """Connect, greet, and the first frame received whole; the watcher then leaves."""
    started = time.perf_counter_ns()
    sock = socket.socket(socket.AF_UNIX)
    sock.settimeout(5)
    sock.connect(path)
    sock.sendall(b"langdoor-watch/1 attach 80 25\n")
    received = b""
    while not (received.startswith(b"+\n") and FRAME_END.search(received, 2)):
        data = sock.recv(65536)
        if not data:
            raise ConnectionError(f"the door closed the watch: {received[:80]!r}")
        received += data
    shown = time.perf_counter_ns()
    sock.close()
    return shown - started, len(received) - 2


class Terminal:
    """`langdoor --watch` on a pseudo-terminal of 80x25, read by a terminal emulator."""

    def __init__(self, langdoor, path):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.started = time.perf_counter_ns()
        self.process = subprocess.Popen([langdoor, "--watch", path], stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True)
        os.close(slave)

    def pump_until(self, shown, timeout=10.0):
        """Feeds the emulator until shown holds; gives when the frame's last byte reached the
        terminal and when the emulator had it on its screen."""
        deadline = time.time() + timeout
        received = b""
        arrived = None
        while time.time() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.5)
            if ready:
                data = os.read(self.master, 65536)
                if arrived is None:
                    received += data
                    if FRAME_END.search(received):
                        arrived = time.perf_counter_ns()
                self.stream.feed(data)
                if shown(self.screen.display):
                    return arrived or time.perf_counter_ns(), time.perf_counter_ns()
        raise TimeoutError("the watcher never showed the screen")

    def detach(self):
        os.write(self.master, b"\x1d")
        try:
            while True:
                ready, _, _ = select.select([self.master], [], [], 0.2)
                if ready:
                    os.read(self.master, 65536)
                if self.process.poll() is not None:
                    break
        except OSError:
            pass
        code = self.process.wait(10)
        os.close(self.master)
        return code


def whole_screen(display):
    return SHOWN_PROMPT in display[10] and "Time Left" in display[24]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target", help="build directory or the langdoor binary")
    parser.add_argument("--attaches", type=int, default=50)
    parser.add_argument("--idle", type=float, default=30.0)
    args = parser.parse_args()
    langdoor = door_binary(args.target)
    if langdoor is None:
        print(f"watch_node: no door at {args.target}")
        return 2

    failures = []
    scratch = tempfile.mkdtemp(prefix="ld-bench-")
    door = None
    try:
        door = WatchedDoor(langdoor, scratch)
        time.sleep(0.5)  # let it settle into its wait
        ticks_pct, ns_pct, wakeups, wall = idle(door, args.idle)
        print(f"watch_node: CPU at the prompt, nobody watching: {ns_pct:.3f} % of one core by scheduler run "
              f"time ({ticks_pct:.3f} % by utime+stime), {wakeups:.1f} context switches/s over {wall:.1f} s "
              f"(aim < 0.5 %)")

        frames = []
        for _ in range(args.attaches):
            took, size = attach_by_protocol(door.socket)
            frames.append(took)
        frames.sort()
        print(f"watch_node: attach to the whole first frame received ({size} bytes), {len(frames)} attaches: "
              f"p50 {ms(percentile(frames, 50)):.2f} ms, max {ms(frames[-1]):.2f} ms")

        arrived, shown = [], []
        for _ in range(max(args.attaches // 5, 1)):
            terminal = Terminal(langdoor, door.socket)
            frame_at, shown_at = terminal.pump_until(whole_screen)
            arrived.append(frame_at - terminal.started)
            shown.append(shown_at - terminal.started)
            if terminal.detach() != 0:
                failures.append("a watcher did not detach with status 0")
        arrived.sort()
        shown.sort()
        print(f"watch_node: langdoor --watch started to the whole frame on its terminal, {len(arrived)} attaches: "
              f"p50 {ms(percentile(arrived, 50)):.2f} ms, max {ms(arrived[-1]):.2f} ms; to the menu and status "
              f"line shown by the terminal emulator: p50 {ms(percentile(shown, 50)):.2f} ms, "
              f"max {ms(shown[-1]):.2f} ms")

        terminal = Terminal(langdoor, door.socket)
        terminal.pump_until(whole_screen)
        time.sleep(0.5)
        ticks_pct, ns_pct, wakeups, wall = idle(door, args.idle)
        with open(f"/proc/{terminal.process.pid}/schedstat") as f:
            watcher_ns = int(f.read().split()[0])
        print(f"watch_node: CPU at the prompt, an idle watcher attached: {ns_pct:.3f} % of one core by scheduler "
              f"run time ({ticks_pct:.3f} % by utime+stime), {wakeups:.1f} context switches/s over {wall:.1f} s "
              f"(aim < 0.5 %); the watcher used {watcher_ns / 1e6:.1f} ms of CPU in all")
        if terminal.detach() != 0:
            failures.append("the idle watcher did not detach with status 0")

        code = door.finish()
        if code != 0:
            with open(door.log, errors="replace") as log:
                failures.append(f"door: exit code {code}; its log:\n{log.read()}")
        door = None
    except Exception as error:
        failures.append(f"{error!r}")
    finally:
        if door is not None:
            door.kill()
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("watch_node: FAIL:", failure)
    if not failures:
        print("watch_node: the door ended with exit code 0")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
