"""Parameter 1 as the program reads it: --help, --version and --watch answered at once,
even with a line wired to wait for a caller, and every other word a configuration file
name."""
import fcntl
import os
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import check, exit_with_checks, free_port, project_version, readable  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
VERSION = project_version()

def run(args, env, stdout=subprocess.PIPE):
    """Runs the door to its end; a door that never ends is a failure, not a hang."""
    try:
        return subprocess.run([LANGDOOR, *args], env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=60)
    except subprocess.TimeoutExpired:
        return None


# A line that waits for a caller: a door whose machine were switched on would sit there.
waiting = dict(os.environ, LANGDOOR_COM1=f"listen:127.0.0.1:{free_port()}", LANGDOOR_CONSOLE="none")

ANSWERS = [
    (["--help"], lambda out: out.startswith(b"usage: langdoor CONFIG [/L | IRQ [DROPFILE]]\n") and b"man langdoor" in out),
    (["--help", "door.cfg", "/L"], lambda out: out.startswith(b"usage: langdoor CONFIG")),
    (["--version"], lambda out: out == f"langdoor {VERSION}\n".encode()),
    (["--version", "door.cfg"], lambda out: out == f"langdoor {VERSION}\n".encode()),
]
for args, expected in ANSWERS:
    result = run(args, waiting)
    check(result is not None, f"{args}: did not end within 60 s")
    if result is None:
        continue
    check(result.returncode == 0, f"{args}: exit code {result.returncode}")
    check(expected(result.stdout), f"{args}: standard output {result.stdout!r}")
    check(result.stderr == b"", f"{args}: standard error {result.stderr!r}")

# --watch without a door to watch: one line on standard error, no machine switched on.
with tempfile.TemporaryDirectory() as scratch:
    plain = os.path.join(scratch, "plain.sock")
    with open(plain, "w") as f:
        f.write("not a socket")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(os.path.join(scratch, "door.sock"))
    listener.listen(1)
    missing = os.path.join(scratch, "missing.sock")
    WATCH = [
        (["--watch"], 2, "usage: langdoor --watch PATH | DIR\n"),
        (["--watch", missing], 1, f"langdoor: cannot watch {missing}: no such socket\n"),
        (["--watch", plain], 1, f"langdoor: cannot watch {plain}: it is no socket\n"),
        (["--watch", os.path.join(scratch, "door.sock")], 1,
         "langdoor: --watch needs a terminal on standard input and output\n"),
        (["--watch", os.path.join(scratch, "empty")], 1, f"langdoor: no door answers on a socket in {scratch}/empty\n"),
    ]
    os.mkdir(os.path.join(scratch, "empty"))
    for args, status, message in WATCH:
        result = run(args, waiting)
        check(result is not None, f"{args}: did not end within 60 s")
        if result is None:
            continue
        check(result.returncode == status, f"{args}: exit code {result.returncode}, expected {status}")
        check(result.stderr.decode() == message, f"{args}: standard error {result.stderr!r}")
        check(result.stdout == b"", f"{args}: standard output {result.stdout!r}")
    listener.close()

with open("/dev/full", "wb") as full:
    result = run(["--version"], waiting, stdout=full)
check(result is not None and result.returncode == 1,
      f"--version to a full standard output: {result and result.returncode}, expected 1")


def console_screen(args, cwd):
    """Runs the door with its console on a pseudo-terminal; gives the exit code and the
    80x25 screen the sysop would see."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, LANGDOOR_CONSOLE=os.ttyname(slave))
    for name in ("LANGDOOR_COM1", "LANGDOOR_COM2", "LANGDOOR_COM3", "LANGDOOR_COM4"):
        env.pop(name, None)
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    door = subprocess.Popen([LANGDOOR, *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while time.time() < deadline:
        ready = readable([master], 0.1)
        if ready:
            stream.feed(os.read(master, 65536))
        elif door.poll() is not None:
            break
    if door.poll() is None:
        door.kill()
    code = door.wait()
    os.close(master)
    os.close(slave)
    return code, screen.display


# Names that look like options are configuration files; none of them exists here.
with tempfile.TemporaryDirectory() as empty:
    for word in ["--HELP", "-h", "--help=x", "--Version", "-"]:
        code, rows = console_screen([word], empty)
        check(code == 1, f"{word}: exit code {code}, expected 1 (the door could not start)")
        check(rows[0].rstrip() == f"\u25a0 ERROR: Unable to open file '{word}'!",
              f"{word}: first row {rows[0].rstrip()!r}")

exit_with_checks("all command-line cases passed")
