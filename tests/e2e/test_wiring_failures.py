"""The machine's own failures to start and its limits: a LANGDOOR_COMn value that cannot be
wired (no terminal, a typo, a refused connection, a port in use) is one line naming the
setting and the host's reason and exit code 1, never a lost carrier, and a file named by
mistake is left untouched; a terminal is wired. Out of descriptors, a caller who cannot
be taken ends the door with a word. A log nobody reads never holds the door, and the
first line through says how many were dropped."""
import fcntl
import os
import resource
import select
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Node, check, door_sys, exit_with_checks, free_port  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
PROMPT = b"Enter number for Language selection : "
DEADLINE = 30


def run_door(node, com1, console="none", preexec=None):
    env = dict(os.environ, LANGDOOR_CONSOLE=console, LANGDOOR_COM1=com1)
    try:
        return subprocess.run([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=DEADLINE, preexec_fn=preexec)
    except subprocess.TimeoutExpired:
        return None


def door_lines(stderr):
    """The log's texts, after the time and process."""
    return [line.split(": ", 1)[1] if ": " in line else line
            for line in stderr.decode("utf-8", "replace").splitlines()]


def unwired_settings(scratch):
    """Each setting that cannot be wired, with the reason the line must give."""
    plain = os.path.join(scratch, "door.sys")
    with open(plain, "wb") as f:
        f.write(b"COM1:\r\n38400\r\nsecret bytes the door must never touch\r\n")
    directory = os.path.join(scratch, "a-directory")
    os.mkdir(directory)
    fifo = os.path.join(scratch, "a-fifo")
    os.mkfifo(fifo)
    socket_file = os.path.join(scratch, "a-socket")
    bound = socket.socket(socket.AF_UNIX)
    bound.bind(socket_file)
    busy = socket.socket()
    busy.bind(("127.0.0.1", 0))
    busy.listen(1)
    busy_port = busy.getsockname()[1]
    closed_port = free_port()
    missing = os.path.join(scratch, "ttyS9")
    cases = [
        (plain, f"{plain} is a regular file, no serial device"),
        (directory, f"{directory} is a directory, no serial device"),
        (fifo, f"{fifo} is a FIFO, no serial device"),
        (socket_file, f"{socket_file} is a socket file, no serial device"),
        (missing, f"cannot open {missing}: No such file or directory"),
        (f"tcp:127.0.0.1:{closed_port}", f"cannot connect to 127.0.0.1:{closed_port}: Connection refused"),
        (f"listen:127.0.0.1:{busy_port}", f"cannot listen on 127.0.0.1:{busy_port}: Address already in use"),
        ("fd:x", "expected fd:N with a descriptor number"),
    ]
    return cases, [bound, busy], plain


def wiring_failures():
    with tempfile.TemporaryDirectory() as scratch:
        node = Node(drop_text=door_sys())
        cases, keep, plain = unwired_settings(scratch)
        with open(plain, "rb") as f:
            before = f.read()
        stamp = os.stat(plain).st_mtime_ns
        for setting, why in cases:
            result = run_door(node, setting)
            check(result is not None, f"{setting}: the door ends")
            if result is None:
                continue
            lines = door_lines(result.stderr)
            told = f"COM1: LANGDOOR_COM1={setting}: {why}; the door cannot start"
            check(result.returncode == 1, f"{setting}: exit code {result.returncode}, expected 1")
            check(lines == [told], f"{setting}: the log {lines!r}, expected [{told!r}]")
            everything = result.stdout + result.stderr
            check(b"Carrier" not in everything, f"{setting}: never a lost carrier: {everything!r}")
            check(node.record() == node.original, f"{setting}: the selection file is untouched")
        with open(plain, "rb") as f:
            check(f.read() == before and os.stat(plain).st_mtime_ns == stamp,
                  "the regular file named as a port is neither read over nor written")
        for s in keep:
            s.close()


def a_terminal_is_wired():
    """A private pseudo-terminal's slave as COM1: the door's menu comes out at the master."""
    node = Node(drop_text=door_sys())
    master, slave = os.openpty()
    slave_name = os.ttyname(slave)
    env = dict(os.environ, LANGDOOR_CONSOLE="none", LANGDOOR_COM1=slave_name)
    door = subprocess.Popen([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    heard = b""
    deadline = time.monotonic() + DEADLINE
    poller = select.poll()
    poller.register(master, select.POLLIN)
    while PROMPT not in heard and time.monotonic() < deadline and door.poll() is None:
        if poller.poll(200):
            try:
                heard += os.read(master, 65536)
            except OSError:
                break
    check(PROMPT in heard, f"a pty as COM1: the menu at its other end ({heard[-200:]!r})")
    door.kill()
    door.wait()
    door.stderr.close()
    os.close(master)
    os.close(slave)


def out_of_descriptors():
    """Under a small descriptor limit the door either cannot wire its listening line (and
    says so) or waits; a caller it cannot take then ends it with exit code 1 and a line
    naming the reason, within a few seconds, never a silent loop."""
    node = Node(drop_text=door_sys())
    seen_accept_failure = False
    for limit in range(4, 12):
        port = free_port()
        env = dict(os.environ, LANGDOOR_CONSOLE="none", LANGDOOR_COM1=f"listen:127.0.0.1:{port}")

        def limited(n=limit):
            resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))
        door = subprocess.Popen([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=limited)
        told = b""
        deadline = time.monotonic() + DEADLINE
        poller = select.poll()
        poller.register(door.stderr, select.POLLIN)
        while b"waiting for a caller" not in told and time.monotonic() < deadline:
            if poller.poll(200):
                chunk = os.read(door.stderr.fileno(), 4096)
                if not chunk:
                    break
                told += chunk
        if b"waiting for a caller" not in told:
            try:
                code = door.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                door.kill()
                code = door.wait()
            check(code == 1 and b"the door cannot start" in told,
                  f"limit {limit}: a line that cannot be made: exit {code}, {told!r}")
            door.stderr.close()
            continue
        caller = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        try:
            code = door.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            code = None
            door.kill()
            door.wait()
        told += door.stderr.read()
        door.stderr.close()
        if code is None:
            check(False, f"limit {limit}: the door neither took its caller nor ended: {told!r}")
        elif b"cannot take the caller" in told:
            seen_accept_failure = True
            check(code == 1, f"limit {limit}: exit code {code} after the caller could not be taken")
            check(f"COM1: cannot take the caller on 127.0.0.1:{port}: Too many open files; the door ends".encode()
                  in told, f"limit {limit}: the line names what failed: {told!r}")
        caller.close()
        if seen_accept_failure:
            break
    check(seen_accept_failure, "some descriptor limit lets the door listen but not take its caller")


def a_log_nobody_reads():
    """Standard error a pipe that is full: the caller gets the menu and the echo at once,
    and once the pipe is read again the first line through tells the count dropped."""
    node = Node(drop_text=door_sys())
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
    filled = 0
    try:
        while True:
            filled += os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    with socket.socket() as bbs:
        bbs.bind(("127.0.0.1", 0))
        bbs.listen(1)
        bbs.settimeout(DEADLINE)
        env = dict(os.environ, LANGDOOR_CONSOLE="none", LANGDOOR_COM1=f"tcp:127.0.0.1:{bbs.getsockname()[1]}")
        door = subprocess.Popen([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=write_end)
        os.close(write_end)
        conn, _ = bbs.accept()
        heard = b""
        conn.settimeout(DEADLINE)
        try:
            while PROMPT not in heard:
                data = conn.recv(65536)
                if not data:
                    break
                heard += data
        except socket.timeout:
            pass
        check(PROMPT in heard, f"a full log: the caller still gets the menu ({heard[-120:]!r})")
        conn.sendall(b"2")
        echo = b""
        try:
            while b"2" not in echo:
                data = conn.recv(65536)
                if not data:
                    break
                echo += data
        except socket.timeout:
            pass
        check(b"2" in echo, "a full log: the caller's key is echoed")
        # The log is read again: the door's next line goes out, after the count.
        drained = 0
        while drained < filled:
            drained += len(os.read(read_end, 65536))
        conn.sendall(b"\r")
        try:
            while conn.recv(65536):
                pass
        except (socket.timeout, ConnectionResetError):
            pass
        conn.close()
        try:
            code = door.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            door.kill()
            code = door.wait()
        check(code == 0, f"a full log: exit code {code}")
    log = b""
    while True:
        data = os.read(read_end, 65536)
        if not data:
            break
        log += data
    os.close(read_end)
    lines = door_lines(log)
    check(len(lines) >= 2 and lines[0].endswith("dropped: the log took no more")
          and (lines[0].startswith("1 log line was") or " log lines were " in lines[0]),
          f"a full log: the first line through tells the count: {lines!r}")


def escapes_in_settings():
    """Names with escape bytes in the wiring settings show as pictures, never raw."""
    with tempfile.TemporaryDirectory() as scratch:
        node = Node(drop_text=door_sys())
        plain = os.path.join(scratch, "com\x1b[31m1")
        with open(plain, "w") as f:
            f.write("x")
        result = run_door(node, plain, console=os.path.join(scratch, "con\x1b]2;owned\x07sole"))
        check(result is not None and result.returncode == 1, "escapes: the door ends with exit code 1")
        if result is None:
            return
        check(b"\x1b" not in result.stderr and b"\x07" not in result.stderr,
              f"escapes: no raw escape byte on standard error: {result.stderr!r}")
        text = result.stderr.decode("utf-8", "replace")
        check("LANGDOOR_CONSOLE=" in text and "con←]2;owned" in text and "is no terminal" in text,
              f"escapes: the console's name with its escape as a picture: {text!r}")
        check("com←[31m1 is a regular file" in text, f"escapes: the port's name likewise: {text!r}")


for case in (wiring_failures, a_terminal_is_wired, out_of_descriptors, a_log_nobody_reads, escapes_in_settings):
    print("==", case.__name__)
    case()
exit_with_checks("wiring failures: all passed")
