"""A door that cannot start: each failure of the configuration, the drop file and start-up
ends with exit code 1 and its one message, as a single line in the log of a headless door
(standard error) and on the sysop's screen, where it stays once the door has ended."""
import fcntl
import os
import selectors
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import check, exit_with_checks  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
DEADLINE = 60


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
    return path


def config(directory, name, first_lines):
    lines = first_lines + ["selection.dat", "languages.txt"]
    return write(os.path.join(directory, name), "".join(line + "\r\n" for line in lines))


def environment(console):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LANGDOOR_")}
    env["LANGDOOR_CONSOLE"] = console
    return env


def run_headless(args, cwd):
    """Exit code and the lines of standard error, the node and text of each."""
    result = subprocess.run([LANGDOOR, *args], cwd=cwd, env=environment("none"), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=DEADLINE)
    lines = [line.split("] ", 1)[-1] for line in result.stderr.decode().splitlines()]
    return result.returncode, lines


def run_on_console(args, cwd):
    """Exit code and the 80 x 25 screen the sysop is left with."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    door = subprocess.Popen([LANGDOOR, *args], cwd=cwd, env=environment(os.ttyname(slave)),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    selector = selectors.PollSelector()
    selector.register(master, selectors.EVENT_READ)
    deadline = time.monotonic() + DEADLINE
    try:
        while time.monotonic() < deadline:
            if selector.select(0.05):
                stream.feed(os.read(master, 65536))
            elif door.poll() is not None:
                break
    finally:
        selector.close()
        if door.poll() is None:
            door.kill()
        code = door.wait()
        os.close(master)
        os.close(slave)
    return code, [row.rstrip() for row in screen.display], screen.cursor.y + 1


with tempfile.TemporaryDirectory() as top:
    node = os.path.join(top, "node1")
    os.mkdir(node)
    NODE = node.upper()
    door_sys = "COM0:\r\n0\r\n\r\n1\r\n" + "\r\n" * 5 + "ANN START\r\n" + "\r\n" * 8 + "30\r\nGR\r\n"
    write(os.path.join(node, "DOOR.SYS"), door_sys)
    write(os.path.join(top, "languages.txt"), "English\r\n")
    write(os.path.join(top, "selection.dat"), bytes(256))
    good = config(top, "good.cfg", ["GAP", node, "BBS", "Sysop", "0"])

    unreadable = os.path.join(top, "unreadable")
    os.makedirs(os.path.join(unreadable, "DOOR.SYS"))
    garbled = os.path.join(top, "garbled")
    os.mkdir(garbled)
    write(os.path.join(garbled, "DOOR.SYS"), door_sys.replace("\r\n1\r\n", "\r\nN/A\r\n", 1))
    door32 = write(os.path.join(top, "DOOR32.SYS"), "2\r\n-1\r\n38400\r\nBBS\r\n1\r\nAnn Start\r\nAnn\r\n"
                                                    "10\r\n30\r\n1\r\n1\r\n")

    CASES = [
        # what, parameters, node in the log, message
        ("no configuration named", [], "?", "\u25a0 ERROR: Config file name not specified on command line!"),
        ("configuration missing", ["missing.cfg"], "?", "\u25a0 ERROR: Unable to open file 'missing.cfg'!"),
        ("a word for the speed", [config(top, "speed.cfg", ["GAP", node, "BBS", "Sysop", "19200baud"])], "?",
         f"\u25a0 Error in configuration file '{top}/speed.cfg'!"),
        ("an unknown BBS type", [config(top, "type.cfg", ["Gapp", node, "BBS", "Sysop", "0"])], "?",
         "\u25a0 Error in configuration--invalid BBS type 'GAPP'!"),
        ("the drop file missing", [good, "0", top], "?", f"\u25a0 ERROR: {top.upper()}/DOOR.SYS not found!"),
        ("the drop file a directory", [good, "0", unreadable], "?",
         f"\u25a0 ERROR: {unreadable.upper()}/DOOR.SYS cannot be read: Is a directory!"),
        ("a word for the node", [good, "0", garbled], "?",
         f"\u25a0 ERROR: Could not read from file: {garbled.upper()}/DOOR.SYS"),
        ("an IRQ above 15", [good, "16"], "1", "\u25a0 ERROR: Invalid Nonstandard IRQ!"),
        ("a DOOR32.SYS handle not open", [config(top, "door32.cfg", ["DOOR32", node, "BBS", "Sysop", "0"]), "0",
                                          door32], "1",
         f"\u25a0 ERROR: Socket handle -1 in {door32.upper()} is not open!"),
    ]
    for what, args, log_node, message in CASES:
        code, lines = run_headless(args, top)
        check(code == 1, f"{what}, headless: exit code {code}, expected 1")
        check(lines == [f"node {log_node}: {message}"], f"{what}, headless: the log {lines!r}")

        code, rows, cursor_row = run_on_console(args, top)
        check(code == 1, f"{what}, on a console: exit code {code}, expected 1")
        shown = [row for row in rows if row]
        check(shown[-1:] == [message], f"{what}, on a console: the screen left {shown!r}")
        # Above the status rows, with the cursor left below it for the shell's prompt.
        row = rows.index(message) + 1 if message in rows else 0
        check(cursor_row == 24 and 1 <= row < 24,
              f"{what}, on a console: the message on row {row}, the cursor on row {cursor_row}")

    # The same configuration with the drop file in place starts: the cases above fail for
    # their own reason alone.
    code, lines = run_headless([good, "0"], top)
    check(code != 1 and any("Start: user ANN START" in line for line in lines),
          f"a good start: exit code {code}, log {lines!r}")

exit_with_checks("every start-up failure ended with 1 and its message on the console and in the log")
