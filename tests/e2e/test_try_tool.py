"""langdoor-try, the command that runs a door as a named BBS would, driven as a door
author's terminal drives it: a pseudo-terminal as the caller's screen, another for the
sysop's watch. For each BBS and hand-off it knows, with the language door and the
one-liners door: the menu or the wall reaches the caller, the door reads the caller named
in the drop file (its log, the sysop's status line), a choice ends it with exit code 0,
which the tool gives as its own, and the terminal is left in the modes it had. Then every
way a session ends, the README's example, and the tool's own refusals."""
import concurrent.futures
import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import SOURCE, check, exit_with_checks, wait_for_socket  # noqa: E402

import pyte  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
TOOL = os.path.join(SOURCE, "src", "try", "langdoor_try.py")
SCRATCH = tempfile.mkdtemp(prefix="langdoor-try-test-")
# Everything the tool makes goes under the scratch directory, so what it leaves is seen.
ENV = dict(os.environ, TMPDIR=SCRATCH)
CALLER = ["--user", "Jo Caller", "--alias", "jo", "--node", "2", "--minutes", "30", "--security", "77"]
LOG_START = re.compile(r": Start: user (.*, node \d+), \d+ bps")


def language_door(bbs_type):
    """The language door on a configuration of the given BBS type; its list holds a PC
    character (ñ, A4h), which a UTF-8 caller sees converted."""
    folder = tempfile.mkdtemp(prefix="door-", dir=SCRATCH)
    with open(os.path.join(folder, "languages.txt"), "wb") as f:
        f.write(b"English\r\nDeutsch\r\nEspa\xa4ol\r\n")
    with open(os.path.join(folder, "selection.dat"), "wb") as f:
        f.write(bytes(256))
    config = os.path.join(folder, "door.cfg")
    with open(config, "w") as f:
        f.write("\n".join([bbs_type, "/nowhere/", "Try BBS", "Sysop", "0",
                           os.path.join(folder, "selection.dat"), os.path.join(folder, "languages.txt")]) + "\n")
    return [LANGDOOR, config]


def oneliners_door(bbs_type):
    """The one-liners door, built beside the language door, on a configuration of the given
    BBS type; its wall holds one line with characters beyond ASCII."""
    folder = tempfile.mkdtemp(prefix="door-", dir=SCRATCH)
    wall = os.path.join(folder, "wall.dat")
    with open(wall, "wb") as f:
        f.write("2027-01-02 19:45\tAnn\tGrüße an alle!".encode().ljust(511) + b"\n")
    config = os.path.join(folder, "oneliners.cfg")
    with open(config, "w") as f:
        f.write("\n".join([bbs_type, "/nowhere/", "Try BBS", "Sysop", "0", wall, "", "everyone"]) + "\n")
    return [os.path.join(os.path.dirname(LANGDOOR), "oneliners"), config]


# Each door: how to start it on a configuration of a BBS type, and the keys that end it.
DOORS = {"language": (language_door, b"2\r"), "oneliners": (oneliners_door, b"Q")}

# (BBS, the configuration's BBS type, options, door, text the caller sees, COM1's wiring
# as printed with numbers as N ("" for none: the drop file's handle), the user and node the
# door logs: the caller is on node 2, which CHAIN.TXT and DORINFO1.DEF do not carry).
CASES = [
    ("synchronet", "DOOR32", ["--cp437"], "language", "2. Deutsch", "", "Jo Caller, node 2"),
    ("synchronet", "GAP", ["--cp437"], "language", "2. Deutsch", "fd:N", "jo, node 2"),
    ("synchronet", "GAP", ["--cp437", "--io", "stdio"], "language", "2. Deutsch", "stdio", "jo, node 2"),
    ("synchronet", "WWIV", ["--cp437"], "language", "2. Deutsch", "fd:N", "JO CALLER, node 1"),
    ("synchronet", "DOOR32", ["--utf8"], "language", "3. Español", "fd:N,utf8", "Jo Caller, node 2"),
    ("enigma", "RBBS", ["--cp437"], "language", "2. Deutsch", "tcp:127.0.0.1:N", "jo jo, node 1"),
    ("enigma", "GAP", ["--cp437", "--io", "stdio"], "language", "2. Deutsch", "stdio", "Jo Caller, node 2"),
    ("wwiv", "WWIV", ["--cp437"], "language", "2. Deutsch", "fd:N,telnet", "Jo Caller, node 1"),
    ("wwiv", "DOOR32", ["--cp437"], "language", "2. Deutsch", "", "Jo Caller, node 2"),
    ("wwiv", "WWIV", ["--utf8"], "language", "3. Español", "fd:N,telnet,utf8", "Jo Caller, node 1"),
    ("door32", "DOOR32", ["--cp437"], "language", "2. Deutsch", "", "Jo Caller, node 2"),
    ("dos", "GAP", ["--cp437"], "language", "2. Deutsch", "fd:N,telnet", "JO CALLER, node 2"),
    ("dos", "RBBS", ["--cp437", "--no-ansi"], "language", "2. Deutsch", "fd:N,telnet", "JO CALLER, node 1"),
    ("synchronet", "DOOR32", ["--cp437", "--no-ansi"], "language", "2. Deutsch", "", "Jo Caller, node 2"),
    ("wwiv", "WWIV", ["--cp437", "--no-ansi"], "language", "2. Deutsch", "fd:N,telnet", "Jo Caller, node 1"),
    ("enigma", "RBBS", ["--cp437", "--no-ansi"], "language", "2. Deutsch", "tcp:127.0.0.1:N", "jo jo, node 1"),
    # The one-liners door under each BBS: the wall's line reaches the caller.
    ("synchronet", "DOOR32", ["--cp437"], "oneliners", "an alle!", "", "Jo Caller, node 2"),
    ("synchronet", "DOOR32", ["--utf8"], "oneliners", "Grüße an alle!", "fd:N,utf8", "Jo Caller, node 2"),
    ("enigma", "RBBS", ["--cp437"], "oneliners", "an alle!", "tcp:127.0.0.1:N", "jo jo, node 1"),
    ("wwiv", "WWIV", ["--cp437"], "oneliners", "an alle!", "fd:N,telnet", "Jo Caller, node 1"),
    ("door32", "DOOR32", ["--cp437", "--no-ansi"], "oneliners", "an alle!", "", "Jo Caller, node 2"),
    ("dos", "GAP", ["--cp437"], "oneliners", "an alle!", "fd:N,telnet", "JO CALLER, node 2"),
]


class Session:
    """One run of the tool (or another command) on a pseudo-terminal of its own, read into
    an 80x25 screen."""

    def __init__(self, args, cwd=SCRATCH, command=("/usr/bin/python3", TOOL)):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.modes = termios.tcgetattr(self.slave)
        self.tool = subprocess.Popen([*command, *args], stdin=self.slave, stdout=self.slave,
                                     stderr=subprocess.PIPE, env=ENV, cwd=cwd)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.poller = select.poll()
        self.poller.register(self.master, select.POLLIN)

    def feed(self, data):
        self.raw += data
        self.stream.feed(data)

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, text, timeout=30.0):
        """Reads the terminal until text is on its screen or the tool has ended."""
        deadline = time.monotonic() + timeout
        while text not in self.text() and time.monotonic() < deadline:
            if self.poller.poll(100):
                try:
                    self.feed(os.read(self.master, 65536))
                except OSError:
                    break
            elif self.tool.poll() is not None:
                break
        return text in self.text()

    def finish(self, timeout=60.0):
        """The tool's exit code (None when it has not ended), its standard error and
        whether the terminal has its modes back; the terminal is read meanwhile."""
        deadline = time.monotonic() + timeout
        while self.tool.poll() is None and time.monotonic() < deadline:
            if self.master is not None and self.poller.poll(100):
                try:
                    self.feed(os.read(self.master, 65536))
                except OSError:
                    pass
        if self.tool.poll() is None:
            self.tool.kill()
        code = self.tool.wait()
        stderr = self.tool.stderr.read().decode("utf-8", "replace")
        self.tool.stderr.close()
        restored = self.master is not None and termios.tcgetattr(self.slave) == self.modes
        os.close(self.slave)
        if self.master is not None:
            os.close(self.master)
        return (code if code is not None else None), stderr, restored

    def hang_up(self):
        self.poller.unregister(self.master)
        os.close(self.master)
        self.master = None


def wiring_of(stderr):
    """COM1's wiring in the command line the tool printed, its numbers as N."""
    line = next((l for l in stderr.splitlines() if l.startswith("langdoor-try: running: env ")), "")
    value = next((w.split("=", 1)[1] for w in line.split() if w.startswith("LANGDOOR_COM1=")), "")
    return re.sub(r"(fd:|\d:)\d+", lambda m: m.group(1) + "N", value) if line else None


def run_case(numbered):
    number, (bbs, bbs_type, options, door, expected, wiring, user) = numbered
    name = f"{bbs} {bbs_type} {' '.join(options)} {door}"
    make_command, keys = DOORS[door]
    # The sysop watches each case: the status line shows the minutes and security the
    # drop file gave the door, whatever unit or line it keeps them in.
    watch = os.path.join(SCRATCH, f"case{number}.sock")
    session = Session(["--as", bbs, *CALLER, *options, "--watch", watch, "--", *make_command(bbs_type)])
    shown = session.wait_for(expected)
    screen = session.text()
    # The caller's terminal as the drop file gives it: ANSI sequences, or none at all.
    ansi = b"\x1b[" in session.raw
    sysop = Session(["--watch", watch], command=(LANGDOOR,)) if shown and wait_for_socket(watch) else None
    status = sysop is not None and sysop.wait_for("Time Left : 30")
    status_rows = sysop.screen.display[23:25] if sysop else []
    if shown:
        os.write(session.master, keys)
    code, stderr, restored = session.finish()
    watch_code = sysop.finish()[0] if sysop else None
    problems = []
    if not (status and "Security Level: 77" in status_rows[1] and watch_code == 0):
        problems.append(f"{name}: the sysop's status line {status_rows}, watcher's exit {watch_code}")
    if not shown:
        problems.append(f"{name}: {expected!r} never reached the caller; the screen:\n{screen}\n{stderr}")
    if code != 0:
        problems.append(f"{name}: exit code {code}\n{stderr}")
    if f"LANGDOOR_CONSOLE=socket:{watch} " not in stderr:
        problems.append(f"{name}: the watch socket is not in the command line printed:\n{stderr}")
    if wiring_of(stderr) != wiring:
        problems.append(f"{name}: COM1 wired {wiring_of(stderr)!r}, not {wiring!r}\n{stderr}")
    started = next((m.group(1) for m in map(LOG_START.search, stderr.splitlines()) if m), None)
    if started != user:
        problems.append(f"{name}: the door read {started!r}, not {user!r}\n{stderr}")
    if not restored:
        problems.append(f"{name}: the terminal's modes were not given back")
    if shown and ansi != ("--no-ansi" not in options):
        problems.append(f"{name}: ANSI {ansi} at the caller: {bytes(session.raw[:120])!r}")
    if b"\xff" in session.raw:
        problems.append(f"{name}: telnet commands reached the terminal: {bytes(session.raw[:120])!r}")
    return problems


print("== each BBS, each hand-off")
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    for problems in pool.map(run_case, enumerate(CASES)):
        for problem in problems:
            check(False, problem)

print("== every way a session ends")
CARRIER_LOST = "End: Loss of Carrier Detected!"
# (BBS, BBS type, options, how it ends, what the door logs): the caller closes the
# terminal or types Ctrl-], or the tool gets a signal, which a BBS would pass on.
ENDS = [
    ("synchronet", "GAP", ["--io", "stdio"], "close", CARRIER_LOST),
    ("wwiv", "WWIV", [], "close", CARRIER_LOST),
    ("enigma", "RBBS", [], "close", CARRIER_LOST),
    ("synchronet", "DOOR32", [], "ctrl-]", CARRIER_LOST),
    ("enigma", "GAP", ["--io", "stdio"], "ctrl-]", CARRIER_LOST),
    ("synchronet", "DOOR32", [], signal.SIGHUP, CARRIER_LOST),
    ("wwiv", "DOOR32", [], signal.SIGTERM, "Start: "),
    ("dos", "GAP", [], signal.SIGINT, "Start: "),
]
for bbs, bbs_type, options, end, logged in ENDS:
    session = Session(["--as", bbs, "--cp437", *options, "--", *language_door(bbs_type)])
    shown = session.wait_for("2. Deutsch")
    if end == "close":
        session.hang_up()
    elif end == "ctrl-]":
        os.write(session.master, b"\x1d")
    else:
        session.tool.send_signal(end)
    code, stderr, restored = session.finish()
    check(shown and code == 0 and logged in stderr and "End: language" not in stderr,
          f"{bbs} {bbs_type}, {end}: exit code {code}\n{stderr}")
    check(restored or end == "close", f"{bbs} {bbs_type}, {end}: the terminal's modes were not given back")

print("== the README's example, on the examples' configuration")
with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
    example = next(shlex.split(line) for line in f if line.startswith("    langdoor-try --as "))
door_dir = tempfile.mkdtemp(prefix="door-", dir=SCRATCH)
for name in ("synchronet/door32.cfg", "selection.dat", "languages.txt"):
    shutil.copy(os.path.join(SOURCE, "examples", name), door_dir)
kept_log = os.path.join(SCRATCH, "door.log")
# As typed there, the door this build's, the node kept to look at.
args = example[1:]
args[args.index("--") + 1] = LANGDOOR
session = Session(["--keep", "--log", kept_log, *args], cwd=door_dir)
shown = session.wait_for("2. Deutsch")
os.write(session.master, b"2\r")
code, stderr, restored = session.finish()
kept = re.search(r"kept the node directory (\S+)", stderr)
stored = None
if kept:
    with open(os.path.join(kept.group(1), "sbbs", "node1", "selection.dat"), "rb") as f:
        stored = struct.unpack_from("<h", f.read(), 38)[0]
    shutil.rmtree(kept.group(1))
with open(kept_log) as f:
    log = f.read()
check(shown and code == 0 and restored and stored == 2, f"README example {args}: menu {shown}, exit {code}, "
      f"modes back {restored}, stored {stored}\n{stderr}")
check("Start: user Jo Caller, node 1," in log and "Start:" not in stderr, f"README example: the log {log!r}")

print("== refusals")
door32 = language_door("DOOR32")
REFUSED = [
    (["--as", "citadel", "--", *door32], 125, "no BBS called 'citadel'; it knows synchronet, enigma, wwiv"),
    (["--as", "synchronet", "--", os.path.join(SCRATCH, "no-door"), door32[1]], 127, "no door at "),
    (["--as", "synchronet", "--", door32[1], door32[1]], 126, "is no program this user may run"),
    (["--as", "synchronet", "--", LANGDOOR, os.path.join(SCRATCH, "none.cfg")], 125,
     "cannot read the door's configuration"),
    (["--as", "synchronet", "--minutes", "0", "--", *door32], 125, "--minutes takes a whole number from 1"),
    (["--as", "synchronet", "--node", "two", "--", *door32], 125, "--node takes a whole number from 1 to 255"),
    (["--as", "synchronet", "--security", "40000", "--", *door32], 125, "--security takes a whole number"),
    (["--as", "synchronet", "--io", "stdio", "--", *door32], 125, "DOOR32.SYS hands the door a socket"),
    (["--as", "wwiv", "--io", "stdio", "--", *language_door("WWIV")], 125, "wwiv hands a door its caller by socket"),
    (["--as", "enigma", "--", *language_door("WWIV")], 125, "enigma writes DOOR.SYS or DORINFO1.DEF, not CHAIN.TXT"),
    (["--as", "synchronet", "--", *language_door("PCB")], 125, "line 1 names BBS type 'PCB'"),
    (["--as", "synchronet", "--", LANGDOOR], 125, "give the door and its configuration"),
    (["--as", "synchronet", "--user", " ", "--", *door32], 125, "--user and --location take a text"),
    (["--as", "synchronet", "--colour", "--", *door32], 125, "unknown option '--colour'"),
    (["--as", "synchronet"], 125, "give the door after --"),
    (["--", *door32], 125, "name the BBS with --as"),
]
for args, code, message in REFUSED:
    result = subprocess.run(["/usr/bin/python3", TOOL, *args], capture_output=True, text=True, env=ENV, timeout=60)
    check(result.returncode == code and message in result.stderr and result.stdout == "",
          f"{args}: exit {result.returncode}, {result.stderr!r}; wanted {code} and {message!r}")

listed = subprocess.run(["/usr/bin/python3", TOOL, "--list"], capture_output=True, text=True, env=ENV, timeout=60)
names = [line.split()[0] for line in listed.stdout.splitlines() if line and not line[0].isspace()]
check(listed.returncode == 0 and names == ["synchronet", "enigma", "wwiv", "door32", "dos"],
      f"--list: {listed.returncode} {listed.stdout!r}")

helped = subprocess.run(["/usr/bin/python3", TOOL, "--help"], capture_output=True, text=True, env=ENV, timeout=60)
check(helped.returncode == 0 and helped.stdout.startswith("usage: langdoor-try --as BBS"),
      f"--help: {helped.returncode} {helped.stdout!r}")

left = [name for name in os.listdir(SCRATCH) if name.startswith("langdoor-try-")]
check(left == [], f"node directories left behind: {left}")
shutil.rmtree(SCRATCH, ignore_errors=True)
exit_with_checks("every BBS ran the door, and the refusals held")
