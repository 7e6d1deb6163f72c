"""Each launch recipe of the README, run end to end on the drop files of examples/, laid out
as each BBS writes them: the menu at the caller, the speed on the sysop's status line, the
choice in the node's selection file, and the start and end lines of the door log. Then
the cases that must stay as they were (a DOS BBS's local logon) and the headless failures
a BBS finds in its log. The recipes' LANGDOOR_CONSOLE=none is a socket here, as the README
gives it for a sysop's screen per node, with `langdoor --watch` in a tmux pane: the status
line is read there, and a chat runs both ways with every recipe."""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import LANGUAGES, Caller, Tmux, Watcher, free_port, wait_for, wait_for_socket  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
LOG_LINE = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d langdoor\[\d+\] (node [0-9?]+: .*)")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


def log_lines(stderr):
    """The log's lines as "node N: text"; a line out of frame stays visible as such."""
    lines = []
    for line in stderr.decode("utf-8", "replace").splitlines():
        match = LOG_LINE.fullmatch(line)
        lines.append(match.group(1) if match else "unframed: " + line)
    return lines


def language_in(path):
    with open(path, "rb") as f:
        record = f.read()
    return len(record), struct.unpack_from("<h", record, 38)[0] if len(record) >= 40 else None


class Run:
    """One door as a BBS starts it: a door directory holding the example's configuration
    and the language list, a node directory holding the drop file and a selection file."""

    def __init__(self, name):
        self.name = name
        self.root = tempfile.mkdtemp(prefix="langdoor-bbs-")
        self.door_dir = os.path.join(self.root, "door")
        self.node_dir = os.path.join(self.root, "node")
        os.makedirs(self.door_dir)
        os.makedirs(self.node_dir)
        write(os.path.join(self.door_dir, "languages.txt"), "\n".join(LANGUAGES) + "\n")
        write(os.path.join(self.node_dir, "selection.dat"), bytes(512))
        self.console = None
        self.door = None

    def start(self, config, args, env, console=True, **popen):
        full_env = dict(os.environ)
        for key in list(full_env):
            if key.startswith("LANGDOOR_"):
                del full_env[key]
        watch_socket = os.path.join(self.node_dir, "node.sock")
        full_env["LANGDOOR_CONSOLE"] = f"socket:{watch_socket}" if console else "none"
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("stdout", subprocess.DEVNULL)
        # As the recipes run it: the wiring given through env(1) on the command line.
        command = ["/usr/bin/env", *[f"{name}={value}" for name, value in env.items()], LANGDOOR, config, *args]
        self.door = subprocess.Popen(command, cwd=self.door_dir, env=full_env, stderr=subprocess.PIPE, **popen)
        if console:
            if not wait_for_socket(watch_socket):
                raise RuntimeError(f"{self.name}: the door made no socket at {watch_socket}")
            self.console = Watcher(TMUX, "watch-" + re.sub(r"\W+", "-", self.name), LANGDOOR, watch_socket, self.root)

    def finish(self, caller=None, timeout=20):
        """Waits for the door to end while the caller keeps reading its line."""
        deadline = time.time() + timeout
        while caller is not None and self.door.poll() is None and time.time() < deadline:
            caller.pump(0.02)
        try:
            self.door.wait(max(deadline - time.time(), 0.1))
        except subprocess.TimeoutExpired:
            pass
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()
            code = None
        else:
            code = self.door.returncode
        stderr = self.door.stderr.read()
        self.door.stderr.close()
        return code, log_lines(stderr)

    def close(self):
        if self.console is not None:
            self.console.close()
        shutil.rmtree(self.root, True)


def serve_caller(run, caller, title, speed, user, log_start, stored_in, logged_as=None, time_left=None):
    """The common part of every recipe: menu, status line, a choice, the log. stored_in is
    the selection file's host path; logged_as its name as the configuration gives it."""
    prompt = "Enter number for Language selection : "
    shown = caller.wait_for(lambda: any(prompt in caller.text(r) for r in range(1, 26)), timeout=15)
    check(shown, f"{run.name}: prompt at the caller")
    check(any(title in caller.text(r) for r in range(1, 4)), f"{run.name}: title {title!r}: {caller.text(1)!r}")
    # The menu in colour and in its two columns: ANSI as each drop file asks for it.
    row = next((r for r in range(1, 26) if "1. English" in caller.text(r)), 0)
    check(row and caller.cell(2, row).fg == "red" and caller.text(row)[41:51] == "2. Deutsch",
          f"{run.name}: entries in light red in two columns: {caller.text(row) if row else caller.raw[-200:]!r}")
    status = wait_for(lambda: f"({speed})" in run.console.row(25))
    check(status, f"{run.name}: speed ({speed}) on the status line: {run.console.row(25)!r}")
    check(run.console.row(24).startswith(" " + user), f"{run.name}: user on row 24: {run.console.row(24)!r}")
    if time_left is not None:
        check(run.console.row(25)[65:79] == f"Time Left :{time_left:3d}",
              f"{run.name}: time left {time_left}: {run.console.row(25)!r}")
    # The sysop's chat through the watcher, both ways; ESC gives both screens back.
    run.console.send_keys("F10")
    check(caller.wait_for(lambda: "[ Chat Mode ]" in caller.text(11)), f"{run.name}: F10 opens the chat")
    run.console.send_keys("sysop here")
    check(caller.wait_for(lambda: caller.text(1).startswith("sysop here")), f"{run.name}: the sysop's text")
    caller.send(b"caller here")
    check(wait_for(lambda: run.console.row(12).startswith("caller here")), f"{run.name}: the caller's text")
    run.console.send_keys("Escape")
    check(caller.wait_for(lambda: any(prompt in caller.text(r) for r in range(1, 26))),
          f"{run.name}: the menu again after the chat")
    caller.send(b"3\r")
    code, lines = run.finish(caller)
    check(code == 0, f"{run.name}: exit code {code}")
    size, language = language_in(stored_in)
    check((size, language) == (256, 3), f"{run.name}: language 3 stored, got {size} bytes, {language}")
    check(log_start in lines, f"{run.name}: start line {log_start!r} in {lines!r}")
    check(any(line.endswith("End: language 3 stored in " + (logged_as or stored_in)) for line in lines),
          f"{run.name}: end line in {lines!r}")


def caller_pair():
    """A socketpair: the caller's end, and the end the door inherits."""
    caller_end, door_end = socket.socketpair()
    door_end.set_inheritable(True)
    return caller_end, door_end


def dos_style_layout(run, door_sys):
    """C: stands for the run's root; the BBS's names are DOS names in capitals, the files
    on disk in lower case. Gives the selection file's host path."""
    write(os.path.join(run.root, "bbs", "node1", "door.sys"), door_sys)
    write(os.path.join(run.root, "bbs", "node1", "select.dat"), bytes(512))
    write(os.path.join(run.root, "doors", "langdoor", "node1.cfg"), example("dos-style/NODE1.CFG"))
    write(os.path.join(run.root, "doors", "langdoor", "language.txt"), "\r\n".join(LANGUAGES) + "\r\n")
    run.door_dir = os.path.join(run.root, "doors", "langdoor")
    return os.path.join(run.root, "bbs", "node1", "select.dat")


# One row a recipe of the README: the example's drop file and the name the BBS gives it on
# the node, the example's configuration, how the caller's line reaches the door, what the
# third parameter names, and what the caller, the sysop's status line and the log show.
RECIPES = [
    # name, drop file, named on the node, configuration, line, third parameter,
    # title, speed, user on the status line, user and type in the start line, time left
    ("synchronet stdio", "synchronet/DOOR.SYS", "DOOR.SYS", "synchronet/langdoor.cfg", "stdio", "file",
     "MY BBS", 38400, "ldaccept", "ldaccept, node 1, 38400 bps, BBS type GAP", 239),
    ("synchronet fd:%H", "synchronet/DOOR.SYS", "DOOR.SYS", "synchronet/langdoor.cfg", "fd", "file",
     "MY BBS", 38400, "ldaccept", "ldaccept, node 1, 38400 bps, BBS type GAP", 239),
    ("synchronet DOOR32.SYS", "synchronet/DOOR32.SYS", "DOOR32.SYS", "synchronet/door32.cfg", "handle 14", "file",
     "MY BBS", 38400, "Acceptance Caller", "Acceptance Caller, node 1, 38400 bps, BBS type DOOR32", 239),
    ("DOOR32.SYS socket BBS, CR LF", "door32/DOOR32.SYS", "DOOR32.SYS", "door32/door32.cfg", "handle 7", "directory",
     "HARBOUR LIGHT BBS", 38400, "Ada Caller", "Ada Caller, node 2, 38400 bps, BBS type DOOR32", 120),
    # io: socket on node 2, whose drop file ENiGMA names DORINFO2.DEF.
    ("enigma io: socket", "enigma/DORINFO1.DEF", "DORINFO2.DEF", "enigma/tcp.cfg", "tcp", "file",
     "NEW ENIGMA BBS", 57600, "adacaller adacaller", "adacaller adacaller, node 1, 57600 bps, BBS type RBBS", 546),
    ("enigma io: stdio", "enigma/DOOR.SYS", "DOOR.SYS", "enigma/doorsys.cfg", "stdio", "file",
     "NEW ENIGMA BBS", 57600, "Ada Caller", "Ada Caller, node 1, 57600 bps, BBS type GAP", 256),
    # WWIV's own chain.txt: COM1 at 38400 on lines 20-21, 3597.00 seconds left.
    ("wwiv chain.txt", "wwiv/chain.txt", "chain.txt", "wwiv/chain.cfg", "fd", "directory",
     "WWIV HARBOUR", 38400, "Acceptance Caller", "Acceptance Caller, node 1, 38400 bps, BBS type WWIV", 59),
    ("dos-style DOOR.SYS, CR LF", "dos-style/DOOR.SYS", None, "dos-style/NODE1.CFG", "listen telnet", None,
     "HARBOUR LIGHT BBS", 38400, "ADA MARSH", "ADA MARSH, node 1, 38400 bps, BBS type GAP", 45),
]


def run_recipe(name, drop_example, drop_name, config_example, line, third, title, speed, user, start, minutes):
    run = Run(name)
    try:
        config = os.path.basename(config_example)
        if drop_name is None:
            selection = dos_style_layout(run, example(drop_example))
            logged_as = "C:\\BBS\\NODE1\\SELECT.DAT"
            env = {"LANGDOOR_DRIVE_C": run.root}
        else:
            drop = os.path.join(run.node_dir, drop_name)
            write(drop, example(drop_example))
            # A language list named in full is the door directory's.
            write(os.path.join(run.door_dir, config),
                  example(config_example).replace(b"/wwiv/doors/langdoor/", run.door_dir.encode() + b"/"))
            selection = logged_as = os.path.join(run.node_dir, "selection.dat")
            env = {}
        args = []  # a DOS-style BBS names the drop directory in the configuration
        if third == "file":
            args = ["0", drop]
        elif third == "directory":
            args = ["0", run.node_dir]
        popen = {}
        caller_end, door_end = caller_pair()
        server = None
        if line == "stdio":
            env["LANGDOOR_COM1"] = "stdio"
            popen = {"stdin": door_end, "stdout": door_end}
        elif line == "fd":
            env["LANGDOOR_COM1"] = f"fd:{door_end.fileno()}"
            popen = {"pass_fds": (door_end.fileno(),)}
        elif line.startswith("handle "):
            # Nothing wired: the door takes the socket at the handle DOOR32.SYS gives.
            handle, inherited = int(line.split()[1]), door_end.fileno()
            popen = {"preexec_fn": lambda: os.dup2(inherited, handle), "close_fds": False}
        elif line == "tcp":
            server = socket.create_server(("127.0.0.1", 0))
            env["LANGDOOR_COM1"] = f"tcp:127.0.0.1:{server.getsockname()[1]}"
        else:
            port = free_port()
            env["LANGDOOR_COM1"] = f"listen:127.0.0.1:{port},telnet"
        run.start(config, args, env, **popen)
        door_end.close()
        if server is not None:
            server.settimeout(15)
            caller_end.close()
            caller_end, _ = server.accept()
            server.close()
        if line.startswith("listen"):
            caller_end.close()
            caller = Caller(port, answer_rip=True)
        else:
            caller = Caller(sock=caller_end, telnet=False, answer_rip=True)
        node = re.search(r"node (\d+)", start).group(1)
        serve_caller(run, caller, title + " LANGUAGES", speed, user, f"node {node}: Start: user {start}", selection,
                     logged_as=logged_as, time_left=minutes)
    finally:
        run.close()


def dos_style_local_logon_unchanged():
    """A DOS BBS's local logon: CR LF files, COM0:, nothing wired. Local as ever: no port,
    "(LOCAL)" on the status line, the sysop's keys answer the prompt."""
    run = Run("dos-local")
    try:
        local = example("dos-style/DOOR.SYS").replace(b"COM1:\r\n", b"COM0:\r\n", 1)
        selection = dos_style_layout(run, local)
        run.start("NODE1.CFG", [], {"LANGDOOR_DRIVE_C": run.root})
        console = run.console
        check(wait_for(lambda: any("Enter number" in r for r in console.rows()), timeout=15),
              "dos-local: prompt on the sysop's screen")
        check(console.row(25)[51:58] == "(LOCAL)", f"dos-local: (LOCAL) at column 52: {console.row(25)!r}")
        check(console.row(25)[65:79] == "Time Left : 45", f"dos-local: time left: {console.row(25)!r}")
        console.send_keys("2", "Enter")
        code, lines = run.finish()
        check(code == 0, f"dos-local: exit code {code}")
        check(language_in(selection) == (256, 2), "dos-local: language 2 stored")
        check("node 1: Start: user ADA MARSH, node 1, local, BBS type GAP" in lines, f"dos-local: {lines!r}")
    finally:
        run.close()


def headless_failures():
    """What a BBS finds in the log when the door cannot start: one line naming the node (?
    while no drop file has been read) and the file, exit code 1, no hang."""
    cases = []
    run = Run("headless")
    try:
        write(os.path.join(run.door_dir, "door32.cfg"), example("synchronet/door32.cfg"))
        missing = os.path.join(run.node_dir, "missing", "DOOR32.SYS")
        cases.append(("a third parameter naming a missing file", [missing],
                      f"node ?: \u25a0 ERROR: {missing.upper()} not found!"))
        cases.append(("a directory without the drop file", [run.node_dir],
                      f"node ?: \u25a0 ERROR: {run.node_dir.upper()}/DOOR32.SYS not found!"))
        bad = os.path.join(run.node_dir, "BAD32.SYS")
        write(bad, example("synchronet/DOOR32.SYS").replace(b"\n14\n", b"\n-1\n", 1))
        cases.append(("handle -1", [bad], f"node 1: \u25a0 ERROR: Socket handle -1 in {bad.upper()} is not open!"))
        for what, args, expected in cases:
            run.start("door32.cfg", ["0", *args], {}, console=False)
            code, lines = run.finish(timeout=15)
            check(code == 1, f"headless, {what}: exit code {code}, expected 1")
            check(lines == [expected], f"headless, {what}: {lines!r}")

        # A caller who hung up before the door looked at the carrier: the carrier watch
        # ends the door the usual way, not a silent local session. (Port 0 on line 21, as
        # for a telnet node: the caller is looked for on COM1 by its carrier.)
        write(os.path.join(run.node_dir, "chain.txt"),
              example("wwiv/chain.txt").replace(b"38400\r\n1\n", b"38400\r\n0\n", 1))
        write(os.path.join(run.door_dir, "langdoor.cfg"),
              example("wwiv/chain.cfg").replace(b"/wwiv/doors/langdoor/", run.door_dir.encode() + b"/"))
        caller_end, door_end = caller_pair()
        caller_end.close()
        run.start("langdoor.cfg", ["0", run.node_dir], {"LANGDOOR_COM1": f"fd:{door_end.fileno()}"},
                  console=False, pass_fds=(door_end.fileno(),))
        door_end.close()
        code, lines = run.finish(timeout=15)
        check(code == 0, f"hung up before start: exit code {code}")
        check(lines[-1:] == ["node 1: End: Loss of Carrier Detected!  Returning to BBS!"],
              f"hung up before start: {lines!r}")
    finally:
        run.close()


# One tmux server for the whole test, each sysop's console a session on it.
TMUX = Tmux(f"langdoor-bbs-{os.getpid()}")
try:
    for recipe in RECIPES:
        print("==", recipe[0], flush=True)
        try:
            run_recipe(*recipe)
        except Exception as error:  # a recipe that breaks is a failure, not a crash of the run
            check(False, f"{recipe[0]} raised {error!r}")

    for scenario in (dos_style_local_logon_unchanged, headless_failures):
        print("==", scenario.__name__, flush=True)
        try:
            scenario()
        except Exception as error:  # a scenario that breaks is a failure, not a crash of the run
            check(False, f"scenario raised {error!r}")
finally:
    TMUX.close()

sys.exit(1 if failures else 0)
