#!/usr/bin/python3
"""langdoor-try: runs a door the way a named BBS launches it, with this terminal as the
caller. It writes the BBS's drop file for the caller into a node directory of its own,
hands the door the line the way that BBS does (standard I/O, an inherited socket, a
DOOR32.SYS handle, a socket the door connects to), relays that line to this terminal and
gives the door's exit code as its own."""
import datetime
import errno
import locale
import os
import shlex
import shutil
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import tty

PROGRAM = "langdoor-try"
# The tool's own failures, apart from any exit code a door gives (as env(1) does).
EXIT_FAILED, EXIT_CANNOT_RUN, EXIT_NOT_FOUND = 125, 126, 127

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
# What the caller's side of a telnet line agrees to: binary, echo by the door, no go-ahead.
TELNET_WILL = {0, 3}
TELNET_DO = {0, 1, 3}
HANG_UP_KEY = b"\x1d"  # Ctrl-]


class Failure(Exception):
    """A failure of the tool itself: its message and exit code."""

    def __init__(self, message, code=EXIT_FAILED):
        super().__init__(message)
        self.code = code


# Drop files, keyed by the BBS type a door's configuration names on its line 1.
DROP_OF_TYPE = {"GAP": "DOOR.SYS", "DOOR32": "DOOR32.SYS", "RBBS": "DORINFO1.DEF", "WWIV": "CHAIN.TXT"}

# Each BBS's drop files as it writes them, one template line a line; {fields} are the
# caller's. Taken from files the BBSes wrote for a test caller.
SYNCHRONET_FILES = {
    "DOOR.SYS": ["COM1:", "38400", "8", "{node}", "38400", "Y", "Y", "Y", "Y", "{alias}", "{location}",
                 "555-0100", "555-0100", "PASSWORD", "{security}", "20", "{date}", "{seconds}", "{minutes}",
                 "{graphics}", "25", "N", "                          ", "0", "01/01/70", "1", "Z", "0", "0",
                 "0", "20240", "01/02/80", "{nodedir}/", "/sbbs/data/", "Sysop", "{alias}", "05:00", "Y",
                 "N", "Y", "15", "0", "01/01/70", "{time}", "{time}", "32767", "0", "0", "0", "", "0", "0"],
    "DOOR32.SYS": ["2", "{handle}", "38400", "Synchronet BBS for Linux  Version 3.22a", "1", "{user}",
                   "{alias}", "{security}", "{minutes}", "{ansi}", "{node}"],
    "DORINFO1.DEF": ["MY BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", "0", "{ALIAS}", "", "{LOCATION}",
                     "{ansi}", "{security}", "{minutes}"],
    "CHAIN.TXT": ["1", "{ALIAS}", "{USER}", "", "46", "M", "20725760", "{date}", "80", "25", "{security}",
                  "0", "0", "{ansi}", "1", "{seconds}", "{nodedir}/", "/sbbs/data/", "node.log", "38400", "1",
                  "My BBS", "Sysop", "35790", "7", "0", "0", "0", "0", "8N1"],
}
ENIGMA_FILES = {
    "DOOR.SYS": ["COM1:", "57600", "8", "{node}", "57600", "Y", "Y", "Y", "Y", "{user}", "{location}",
                 "123-456-7890", "123-456-7890", "NOPE", "{security}", "1", "{date}", "{seconds}", "{minutes}",
                 "{graphics}", "25", "N", "1,2,3,4,5,6,7", "1", "01/01/99", "1", "Z", "0", "0", "0", "999999",
                 "01/02/80", "X:\\MAIN\\", "X:\\GEN\\", "N/A", "{alias}", "00:05", "Y", "Y", "Y", "7", "256",
                 "07/07/90", "{time}", "{time}", "9999", "0", "0", "0", "None", "0", "0"],
    "DORINFO1.DEF": ["New ENiGMA\u00bd BBS", "N/A", "N/A", "COM1", "57600", "0", "{alias}", "{alias}",
                     "{location}", "{ansi2}", "{security}", "{minutes}", "-1"],
}
WWIV_FILES = {
    "CHAIN.TXT": ["2", "{ALIAS}", "{user}", "", "0", "N", "    100.00", "{date}", "80", "25", "{security}",
                  "0", "0", "{ansi}", "1", "{seconds:>8}.00", "/wwiv/gfiles", "/wwiv/data", "inst-001.log",
                  "38400\r", "1", "WWIV Test", "Test Sysop", "58256", "3", "0", "0", "0", "0", "8N1", "38400",
                  "0", "N", "N", "N", "0", "0"],
    "DOOR32.SYS": ["0", "{handle}", "38400", "WWIV 5.9.0", "2", "{user}", "{ALIAS}", "{security}", "{seconds}",
                   "{ansi}", "{node}"],
    "DOOR.SYS": ["COM1", "38400", "8", "{node}", "38400", "Y", "N", "N", "N", "{user}", "{location}", "",
                 "{user}", "X", "{security}", "35", "{date}", "{seconds}", "{minutes}", "{graphics}", "25", "N",
                 "1,2,3", "0", "12/31/99", "2", "Y", "0", "0", "0", "0", "00/00/00", "/wwiv/data", "/wwiv/gfiles",
                 "Test Sysop", "{ALIAS}", "00:01", "Y", "N", "N", "7", "0", "{date}", "{time}", "00:01", "99",
                 "0", "0", "0", "", "91", "0"],
    "DORINFO1.DEF": ["WWIV Test", "Test Sysop", "", "COM1", "38400 BAUD,N,8,1", "0", "{ALIAS}", "", "{location}",
                     "{ansi}", "{security}", "{minutes}"],
}
DOS_FILES = {
    "DOOR.SYS": ["COM1:", "38400", "8", "{node}", "38400", "Y", "Y", "Y", "Y", "{USER}", "{LOCATION}",
                 "555-0100", "555-0100", "", "{security}", "12", "{date}", "{seconds}", "{minutes}", "{graphics}",
                 "23", "N", "1,2,3,4,5,6,7", "0", "01/01/99", "0", "Z", "0", "0", "0", "9999", "{date}",
                 "C:\\BBS\\MSGS\\", "C:\\BBS\\FILES\\", "Sysop", "{ALIAS}", "00:00", "Y", "Y", "Y", "7", "0",
                 "01/01/99", "{time}", "{time}", "9999", "0", "0", "0", "", "0", "0"],
    "DORINFO1.DEF": ["HARBOUR LIGHT BBS", "THE", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "{FIRST}", "{LAST}",
                     "{LOCATION}", "{ansi}", "{security}", "{minutes}"],
}
DOOR32_FILES = {
    "DOOR32.SYS": ["2", "{handle}", "38400", "Example BBS 1.0", "12", "{user}", "{alias}", "{security}",
                   "{minutes}", "{ansi}", "{node}"],
}


class Bbs:
    """One BBS: its drop files, where it keeps a node's, and how it hands the door the
    caller. ios: the hand-offs a sysop may set up, the first the default; telnet: the line
    carries the caller's telnet commands through to the door."""

    def __init__(self, name, about, files, node_dir, line_end, ios, telnet=False, numbered_dorinfo=True):
        self.name, self.about, self.files, self.node_dir = name, about, files, node_dir
        self.line_end, self.ios, self.telnet = line_end, ios, telnet
        self.numbered_dorinfo = numbered_dorinfo

    def file_name(self, drop, node):
        if drop == "DORINFO1.DEF" and self.numbered_dorinfo:
            drop = f"DORINFO{node}.DEF"
        return drop.lower() if self.name == "wwiv" else drop


BBSES = [
    Bbs("synchronet", "Synchronet 3.22a, a native Linux door", SYNCHRONET_FILES, "sbbs/node{node}", "\n",
        ["socket", "stdio"]),
    Bbs("enigma", "ENiGMA\u00bd: the door connects to the BBS's port, or standard I/O", ENIGMA_FILES,
        "enigma/drop/node{node}", "\r\n", ["socket", "stdio"]),
    Bbs("wwiv", "WWIV 5.9 on Linux: the caller's telnet connection as %H", WWIV_FILES, "wwiv/e/{node}/temp",
        "\n", ["socket"], telnet=True, numbered_dorinfo=False),
    Bbs("door32", "Mystic or any other DOOR32.SYS socket BBS", DOOR32_FILES, "bbs/temp{node}", "\r\n",
        ["socket"]),
    Bbs("dos", "a DOS-style BBS: COM1 from a telnet front end", DOS_FILES, "BBS/NODE{node}", "\r\n",
        ["socket"], telnet=True, numbered_dorinfo=False),
]
BBS_BY_NAME = {bbs.name: bbs for bbs in BBSES}

USAGE = f"""usage: {PROGRAM} --as BBS [options] -- DOOR CONFIG
       {PROGRAM} --list | --help

Runs DOOR with its configuration CONFIG the way BBS launches it, this terminal the caller;
Ctrl-] hangs up.
  --as BBS            the BBS to play: {', '.join(BBS_BY_NAME)} (--list tells more)
  --drop FILE         the drop file to write (DOOR.SYS, DOOR32.SYS, DORINFO1.DEF, CHAIN.TXT);
                      default: the one CONFIG's line 1 names
  --io socket|stdio   the hand-off, where the BBS has both (default socket)
  --user NAME         the caller's name (default Test Caller)
  --alias NAME        the caller's handle (default: the name, run together in lower case)
  --location TEXT     where the caller is (default Springfield)
  --node N            the node, 1-255 (default 1)
  --minutes N         minutes left, 1-32767 (default 60)
  --security N        security level, 0-32767 (default 50)
  --ansi, --no-ansi   the caller's terminal has ANSI (default) or not
  --utf8, --utf8=auto, --cp437
                      the caller's terminal speaks UTF-8, is asked, or takes code page 437
                      (default: as this terminal's locale)
  --watch PATH        the sysop's screen to a watch socket (langdoor --watch PATH)
  --file PATH         copy PATH into the node directory first (repeatable)
  --log PATH          append the door's log there (default: shown after the run)
  --keep              keep the node directory and say where it is
Exit code: the door's; {EXIT_FAILED} when {PROGRAM} itself fails, {EXIT_CANNOT_RUN} when DOOR cannot be run, \
{EXIT_NOT_FOUND} when it is not found.
"""


def say(text):
    sys.stderr.write(f"{PROGRAM}: {text}\n")
    sys.stderr.flush()


def number(option, text, low, high):
    try:
        value = int(text, 10)
    except ValueError:
        value = None
    if value is None or not low <= value <= high or not (text.isascii() and text.isdigit()):
        raise Failure(f"{option} takes a whole number from {low} to {high}, not {text!r}")
    return value


class Options:
    def __init__(self):
        self.bbs = None
        self.drop = None
        self.io = None
        self.user = "Test Caller"
        self.alias = None
        self.location = "Springfield"
        self.node, self.minutes, self.security = 1, 60, 50
        self.ansi = True
        self.charset = None
        self.watch = None
        self.files = []
        self.log = None
        self.keep = False
        self.door = []
        self.action = "run"


def parse(args):
    options = Options()
    takes_value = {"--as", "--drop", "--io", "--user", "--alias", "--location", "--node", "--minutes",
                   "--security", "--watch", "--file", "--log"}
    i = 0
    while i < len(args):
        arg = args[i]
        i += 1
        if arg == "--":
            options.door = args[i:]
            break
        name, eq, inline = arg.partition("=")
        if name in takes_value:
            if eq:
                value = inline
            elif i < len(args):
                value = args[i]
                i += 1
            else:
                raise Failure(f"{name} needs a value")
            if name == "--as":
                options.bbs = value
            elif name == "--drop":
                options.drop = value
            elif name == "--io":
                if value not in ("socket", "stdio"):
                    raise Failure(f"--io takes socket or stdio, not {value!r}")
                options.io = value
            elif name == "--user":
                options.user = value
            elif name == "--alias":
                options.alias = value
            elif name == "--location":
                options.location = value
            elif name == "--node":
                options.node = number(name, value, 1, 255)
            elif name == "--minutes":
                options.minutes = number(name, value, 1, 32767)
            elif name == "--security":
                options.security = number(name, value, 0, 32767)
            elif name == "--watch":
                options.watch = os.path.abspath(value)
            elif name == "--file":
                options.files.append(value)
            elif name == "--log":
                options.log = value
            continue
        if arg in ("--ansi", "--no-ansi"):
            options.ansi = arg == "--ansi"
        elif arg in ("--utf8", "--utf8=auto", "--cp437"):
            options.charset = {"--utf8": ",utf8", "--utf8=auto": ",utf8=auto", "--cp437": ""}[arg]
        elif arg == "--keep":
            options.keep = True
        elif arg in ("--list", "--help"):
            options.action = arg[2:]
        else:
            raise Failure(f"unknown option {arg!r}; {PROGRAM} --help lists them")
    if options.action != "run":
        return options
    if options.bbs is None:
        raise Failure(f"name the BBS with --as; {PROGRAM} --list shows those it knows")
    if options.bbs.lower() not in BBS_BY_NAME:
        raise Failure(f"no BBS called {options.bbs!r}; it knows {', '.join(BBS_BY_NAME)}")
    options.bbs = BBS_BY_NAME[options.bbs.lower()]
    if not options.door:
        raise Failure("give the door after --: -- DOOR CONFIG")
    if len(options.door) != 2:
        raise Failure("give the door and its configuration after --, nothing more: "
                      "the BBS adds the rest of the command line")
    if any(not text.strip() or any(ord(c) < 32 for c in text) for text in (options.user, options.location)):
        raise Failure("--user and --location take a text without control characters")
    if options.alias is None:
        options.alias = "".join(options.user.split()).lower()
    if not options.alias.strip() or any(ord(c) < 32 for c in options.alias):
        raise Failure("--alias takes a text without control characters")
    return options


def find_program(name):
    if "/" not in name:
        found = shutil.which(name)
        if found is None:
            raise Failure(f"no program {name!r} on the PATH", EXIT_NOT_FOUND)
        return found
    if not os.path.exists(name):
        raise Failure(f"no door at {name}", EXIT_NOT_FOUND)
    if os.path.isdir(name) or not os.access(name, os.X_OK):
        raise Failure(f"{name} is no program this user may run", EXIT_CANNOT_RUN)
    return name


def drop_type(options):
    """The drop file to write: --drop, else the one the configuration's line 1 reads."""
    if options.drop is not None:
        drop = options.drop.upper()
        if drop not in DROP_OF_TYPE.values():
            raise Failure(f"--drop takes {', '.join(DROP_OF_TYPE.values())}, not {options.drop!r}")
    else:
        config = options.door[1]
        try:
            with open(config, "rb") as f:
                first = f.readline().decode("latin-1").strip().upper()
        except OSError as error:
            raise Failure(f"cannot read the door's configuration {config}: {error.strerror}") from error
        if first not in DROP_OF_TYPE:
            raise Failure(f"{config} line 1 names BBS type {first!r}, whose drop file {PROGRAM} does not "
                          f"write; use {', '.join(DROP_OF_TYPE)}, or give --drop")
        drop = DROP_OF_TYPE[first]
    bbs = options.bbs
    if drop not in bbs.files:
        raise Failure(f"{bbs.name} writes {' or '.join(bbs.files)}, not {drop}")
    return drop


def locale_speaks_utf8():
    try:
        locale.setlocale(locale.LC_CTYPE, "")
    except locale.Error:
        return False
    return locale.nl_langinfo(locale.CODESET).upper().replace("-", "") == "UTF8"


def write_drop_file(options, drop, path, handle):
    now = datetime.datetime.now()
    words = options.user.split()
    fields = {
        "user": options.user, "alias": options.alias, "location": options.location, "node": options.node,
        "minutes": options.minutes, "seconds": options.minutes * 60, "security": options.security,
        "ansi": int(options.ansi), "ansi2": 2 if options.ansi else 0, "graphics": "GR" if options.ansi else "NG",
        "handle": handle, "date": now.strftime("%m/%d/%y"), "time": now.strftime("%H:%M"),
        "nodedir": os.path.dirname(path), "first": words[0], "last": " ".join(words[1:]),
    }
    for key in ("user", "alias", "location", "first", "last"):
        fields[key.upper()] = fields[key].upper()
    bbs = options.bbs
    text = "".join(line.format(**fields) + bbs.line_end for line in bbs.files[drop])
    # A DOS BBS's files are in the PC's code page; the Linux BBSes write UTF-8.
    encoding = "cp437" if bbs.name == "dos" else "utf-8"
    with open(path, "wb") as f:
        f.write(text.encode(encoding, "replace"))


class Telnet:
    """The caller's telnet client on a line that carries telnet: answers the door's
    options, strips commands from what it sends, doubles FFh in what the caller types."""

    def __init__(self):
        self.pending = bytearray()

    def from_door(self, data):
        """The door's data for the screen, and the answers for the door."""
        buf = self.pending + data
        out, answers = bytearray(), bytearray()
        i = 0
        while i < len(buf):
            if buf[i] != IAC:
                out.append(buf[i])
                i += 1
                continue
            if i + 1 >= len(buf):
                break
            command = buf[i + 1]
            if command == IAC:
                out.append(IAC)
                i += 2
            elif command in (DO, DONT, WILL, WONT):
                if i + 2 >= len(buf):
                    break
                option = buf[i + 2]
                if command == DO:
                    answers += bytes([IAC, WILL if option in TELNET_WILL else WONT, option])
                elif command == WILL:
                    answers += bytes([IAC, DO if option in TELNET_DO else DONT, option])
                i += 3
            elif command == SB:
                end = buf.find(bytes([IAC, SE]), i + 2)
                if end < 0:
                    break
                i = end + 2
            else:
                i += 2
        self.pending = bytearray(buf[i:])
        return bytes(out), bytes(answers)

    @staticmethod
    def to_door(data):
        return data.replace(b"\xff", b"\xff\xff")


class Line:
    """The BBS's end of the caller's line: descriptors to read the door from and write to it."""

    def __init__(self):
        self.read_fd = self.write_fd = None
        self.listener = None
        self.child_fds = []

    def close_child_side(self):
        for fd in self.child_fds:
            os.close(fd)
        self.child_fds = []


def hand_off(options, drop):
    """The line the BBS makes, the wiring it names and the handle a drop file gives."""
    bbs, line = options.bbs, Line()
    io = options.io or bbs.ios[0]
    if io not in bbs.ios:
        raise Failure(f"{bbs.name} hands a door its caller by {' or '.join(bbs.ios)}, not {io}")
    if io == "stdio" and drop == "DOOR32.SYS":
        raise Failure("DOOR32.SYS hands the door a socket; --io stdio goes with another drop file")
    charset = options.charset
    if charset is None:
        charset = ",utf8" if locale_speaks_utf8() else ""
    telnet = ",telnet" if bbs.telnet else ""
    handle = -1
    wiring = None
    if io == "stdio":
        door_in, line.write_fd = os.pipe()
        line.read_fd, door_out = os.pipe()
        line.child_fds = [door_in, door_out]
        wiring = "stdio" + charset
    elif bbs.name == "enigma":
        line.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        line.listener.bind(("127.0.0.1", 0))
        line.listener.listen(1)
        wiring = f"tcp:127.0.0.1:{line.listener.getsockname()[1]}" + charset
    else:
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        line.read_fd = line.write_fd = ours.detach()
        handle = theirs.detach()
        os.set_inheritable(handle, True)
        line.child_fds = [handle]
        # A DOOR32.SYS handle is taken as it is; only a caller's character set needs the
        # line named, since the handle carries no option.
        if drop != "DOOR32.SYS" or charset:
            wiring = f"fd:{handle}{telnet}{charset}"
    return line, handle, wiring, telnet != ""


def relay(door, line, telnet, pidfd):
    """Copies the caller's typing to the door and the door's output to the terminal until
    the door ends; a caller who leaves (end of input, hang-up) drops the line."""
    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_write, False)
    hung_up = []

    def on_signal(number, _frame):
        if number == signal.SIGHUP:
            hung_up.append(True)
        elif door.poll() is None:
            door.send_signal(number)

    previous = {s: signal.signal(s, on_signal) for s in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)}
    old_wake = signal.set_wakeup_fd(wake_write)
    caller = Caller(line, Telnet() if telnet else None)
    try:
        poller = select.poll()
        for fd in (pidfd, wake_read, caller.terminal_in, line.read_fd,
                   line.listener.fileno() if line.listener else None):
            if fd is not None:
                poller.register(fd, select.POLLIN)
        while True:
            events = dict(poller.poll())
            if wake_read in events:
                os.read(wake_read, 512)
                if hung_up:
                    caller.leave(poller)
            if line.listener is not None and line.listener.fileno() in events:
                connection, _ = line.listener.accept()
                poller.unregister(line.listener.fileno())
                line.listener.close()
                line.listener = None
                line.read_fd = line.write_fd = connection.detach()
                poller.register(line.read_fd, select.POLLIN)
                if not caller.there:
                    hang_up(line)
            if line.read_fd is not None and line.read_fd in events:
                data = read_some(line.read_fd)
                if data:
                    caller.show(data, poller)
                else:
                    poller.unregister(line.read_fd)
                    os.close(line.read_fd)
                    if line.write_fd == line.read_fd:
                        line.write_fd = None
                    line.read_fd = None
            if caller.there and caller.terminal_in in events:
                data = read_some(caller.terminal_in)
                if data:
                    caller.type(data, poller)
                else:
                    caller.leave(poller)
            if pidfd in events:
                door.wait()
                if line.read_fd is not None:
                    os.set_blocking(line.read_fd, False)
                    while True:
                        try:
                            data = os.read(line.read_fd, 65536)
                        except OSError:
                            break
                        if not data:
                            break
                        caller.show(data, poller)
                return
    finally:
        signal.set_wakeup_fd(old_wake)
        for number, handler in previous.items():
            signal.signal(number, handler)
        os.close(wake_read)
        os.close(wake_write)


class Caller:
    """This terminal as the caller at the far end of the BBS's line."""

    terminal_in, terminal_out = 0, 1

    def __init__(self, line, codec):
        self.line, self.codec = line, codec
        self.there = True

    def show(self, data, poller):
        if self.codec is not None:
            data, answers = self.codec.from_door(data)
            if answers and self.line.write_fd is not None:
                write_all(self.line.write_fd, answers)
        if self.there and not write_all(self.terminal_out, data):
            self.leave(poller)

    def type(self, data, poller):
        """What the caller types goes to the door; Ctrl-] hangs up, as telnet's escape."""
        keys, escape, _ = data.partition(HANG_UP_KEY)
        if keys and self.line.write_fd is not None:
            write_all(self.line.write_fd, Telnet.to_door(keys) if self.codec else keys)
        if escape:
            self.leave(poller)

    def leave(self, poller):
        """The caller is gone: the door's line loses its carrier."""
        if self.there:
            self.there = False
            poller.unregister(self.terminal_in)
            hang_up(self.line)


def read_some(fd):
    try:
        return os.read(fd, 65536)
    except OSError as error:
        if error.errno in (errno.EIO, errno.ECONNRESET):
            return b""
        raise


def write_all(fd, data):
    """Writes all of data; False when the far end is gone."""
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(fd, view):]
        except OSError as error:
            if error.errno in (errno.EPIPE, errno.ECONNRESET, errno.EIO):
                return False
            raise
    return True


def hang_up(line):
    """Drops the door's line: its carrier goes."""
    if line.write_fd is None:
        return
    if line.write_fd == line.read_fd:
        try:
            socket.socket(fileno=os.dup(line.write_fd)).shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
    else:
        os.close(line.write_fd)
    line.write_fd = None


def run(options):
    bbs = options.bbs
    program = find_program(options.door[0])
    drop = drop_type(options)
    for path in options.files:
        if not os.path.isfile(path):
            raise Failure(f"--file {path}: no such file")
    root = tempfile.mkdtemp(prefix="langdoor-try-")
    terminal_modes = None
    log = None
    try:
        node_dir = os.path.join(root, bbs.node_dir.format(node=options.node))
        os.makedirs(node_dir)
        for path in options.files:
            shutil.copy(path, node_dir)
        line, handle, wiring, telnet = hand_off(options, drop)
        drop_path = os.path.join(node_dir, bbs.file_name(drop, options.node))
        write_drop_file(options, drop, drop_path, handle)
        env = {key: value for key, value in os.environ.items()
               if not (key.startswith("LANGDOOR_COM") or key == "LANGDOOR_CONSOLE")}
        settings = {"LANGDOOR_CONSOLE": f"socket:{options.watch}" if options.watch else "none"}
        if wiring is not None:
            settings["LANGDOOR_COM1"] = wiring
        env.update(settings)
        argv = [options.door[0], options.door[1], "0", drop_path]
        say(f"{bbs.name} wrote {drop_path} for {options.user}, node {options.node}")
        say("running: " + shlex.join(["env", *(f"{k}={v}" for k, v in settings.items()), *argv]))
        if options.watch:
            say(f"the sysop's screen: langdoor --watch {shlex.quote(options.watch)}")
        say("Ctrl-] hangs up")
        log_path = options.log or os.path.join(root, "door.log")
        log = open(log_path, "ab")
        null = os.open(os.devnull, os.O_RDWR)
        door_in, door_out = (line.child_fds if len(line.child_fds) == 2 else (null, null))
        if os.isatty(0):
            terminal_modes = termios.tcgetattr(0)
            tty.setraw(0)
        try:
            door = subprocess.Popen(argv, executable=program, env=env, stdin=door_in, stdout=door_out,
                                    stderr=log, pass_fds=tuple(line.child_fds))
        except OSError as error:
            raise Failure(f"cannot run {options.door[0]}: {error.strerror}", EXIT_CANNOT_RUN) from error
        finally:
            os.close(null)
            line.close_child_side()
        pidfd = os.pidfd_open(door.pid)
        try:
            relay(door, line, telnet, pidfd)
        finally:
            os.close(pidfd)
            if door.poll() is None:
                door.kill()
                door.wait()
            for fd in {line.read_fd, line.write_fd} - {None}:
                os.close(fd)
        restore(terminal_modes)
        terminal_modes = None
        log.close()
        log = None
        if options.log is None:
            with open(log_path, "rb") as f:
                sys.stderr.buffer.write(f.read())
        code = door.returncode if door.returncode >= 0 else 128 - door.returncode
        say(f"the door ended with exit code {code}")
        return code
    finally:
        restore(terminal_modes)
        if log is not None:
            log.close()
        if options.keep:
            say(f"kept the node directory {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)


def restore(modes):
    """Gives the terminal its modes back; a terminal that has gone takes nothing more."""
    if modes is None:
        return
    try:
        termios.tcsetattr(0, termios.TCSAFLUSH, modes)
        # A door leaves the caller's screen in its own colours; back to the terminal's.
        os.write(1, b"\x1b[0m\r\n")
    except (OSError, termios.error):
        pass


def list_bbses():
    for bbs in BBSES:
        files = ", ".join(bbs.files)
        ios = " or ".join(bbs.ios)
        print(f"{bbs.name:<11} {bbs.about}\n{'':<11} drop files {files}; hand-off by {ios}")


def main(args):
    try:
        options = parse(args)
        if options.action == "help":
            sys.stdout.write(USAGE)
            return 0
        if options.action == "list":
            list_bbses()
            return 0
        return run(options)
    except Failure as failure:
        say(str(failure))
        return failure.code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
