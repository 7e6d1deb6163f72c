"""The places a door waits, and how a caller (and the sysop) bring a door to each: shared
by the hang-up test and its benchmark. Each case plays up to the moment of the hang-up
and says whether it got there."""
import os
import shlex
import stat
import struct
import tempfile

from faults import ANSI_QUERY, PROMPT, RIP_QUERY, Console, Line, Node, door_sys, readable, start_door, stop

F10 = b"\x1b[21~"
ALT_D = b"\x1bd"


def wide_menu(node):
    """A list whose menu is larger than every buffer on the way (the door's line, both
    sockets at their largest), so the door is still sending it whenever the caller goes."""
    with open(os.path.join(node.dir, "languages.txt"), "wb") as f:
        f.write(b"".join(b"Language %05d " % n + b"x" * 230 + b"\r\n" for n in range(1, 32768)))


class Shell:
    """The sysop's command interpreter (COMSPEC): says it started on one FIFO and waits for
    a line on another, so the test decides when it ends."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="langdoor-shell-")
        self.started = os.path.join(self.dir, "started")
        self.release = os.path.join(self.dir, "release")
        os.mkfifo(self.started)
        os.mkfifo(self.release)
        self.script = os.path.join(self.dir, "shell.sh")
        with open(self.script, "w") as f:
            f.write(f"#!/bin/sh\necho started > {shlex.quote(self.started)}\n"
                    f"read line < {shlex.quote(self.release)}\n")
        os.chmod(self.script, stat.S_IRWXU)
        # Read and write ends of our own: the opens never block and never see an end.
        self.started_fd = os.open(self.started, os.O_RDWR | os.O_NONBLOCK)
        self.release_fd = os.open(self.release, os.O_RDWR | os.O_NONBLOCK)

    def running(self, timeout=30):
        ready = readable([self.started_fd], timeout)
        return bool(ready) and os.read(self.started_fd, 100).startswith(b"started")

    def end(self):
        os.write(self.release_fd, b"exit\n")

    def close(self):
        os.close(self.started_fd)
        os.close(self.release_fd)
        for name in (self.started, self.release, self.script):
            os.unlink(name)
        os.rmdir(self.dir)


# Each case plays the caller (and the sysop) up to the moment of the hang-up and says
# whether it got there.

def at_rip_probe(line, console, shell):
    if not line.wait_for(PROMPT):
        return False
    line.send(b"3\r")
    return line.wait_for(RIP_QUERY)


def during_menu(line, console, shell):
    return line.wait_for(b"LANGUAGES")  # and reads no more


def at_prompt(line, console, shell):
    return line.wait_for(PROMPT)


def mid_number(line, console, shell):
    if not line.wait_for(PROMPT):
        return False
    echo_from = len(line.heard)
    line.send(b"1")
    return line.wait_for(b"1", after=echo_from)


def sysop_presses(line, console, keys):
    if not line.wait_for(PROMPT):
        return False
    console.type(keys)
    return True


def in_split_chat(line, console, shell):
    return sysop_presses(line, console, F10) and line.wait_for(b" Chat Mode ")


def at_chat_probe(line, console, shell):
    return sysop_presses(line, console, F10) and line.wait_for(ANSI_QUERY)


def in_line_chat(line, console, shell):
    return at_chat_probe(line, console, shell) and line.wait_for(b"Chat mode entered")


def in_shell(line, console, shell):
    return sysop_presses(line, console, ALT_D) and shell.running()


def in_drain(line, console, shell):
    # The answer's first byte starts the drain; the rest follows with the hang-up.
    if not at_rip_probe(line, console, shell):
        return False
    line.send(b"RIPSCRIP015400")
    return True


CASES = [
    # name, play, ANSI, a console, a shell, a wide menu, the caller's socket buffer
    ("RIP probe", at_rip_probe, True, False, False, False, None),
    ("menu being sent", during_menu, True, False, False, True, 4096),
    ("number prompt", at_prompt, True, False, False, False, None),
    ("mid-number", mid_number, True, False, False, False, None),
    ("split chat", in_split_chat, True, True, False, False, None),
    ("chat's ANSI probe", at_chat_probe, False, True, False, False, None),
    ("line chat", in_line_chat, False, True, False, False, None),
    ("shell", in_shell, True, True, True, False, None),
    ("probe's drain", in_drain, True, False, False, False, None),
]

# The waits that come after the caller's valid number (3): a hang-up there keeps the choice.
AFTER_THE_CHOICE = {"RIP probe", "probe's drain"}


def selection_as_expected(name, record, original):
    """The selection file a hang-up at case name leaves: untouched before the choice, the
    choice 3 stored with the RIP flag clear and every other byte kept after it."""
    if name not in AFTER_THE_CHOICE:
        return record == original
    return len(record) == 256 and record[:38] == original[:38] and record[42:] == original[42:256] \
        and struct.unpack_from("<hh", record, 38) == (3, 0)


class CaseRun:
    """A door started for a case: its node, the caller's line, and the console and shell
    when the case needs them."""

    def __init__(self, langdoor, case):
        self.name, self.play, ansi, with_console, with_shell, wide, buffer = case
        self.node = Node(drop_text=door_sys(graphics="GR" if ansi else "NG"))
        if wide:
            wide_menu(self.node)
        self.before = set(os.listdir(self.node.dir))
        self.line = Line(receive_buffer=buffer)
        self.console = Console() if with_console else None
        self.shell = Shell() if with_shell else None
        self.door = start_door(langdoor, self.node, self.line.setting,
                               self.console.path if self.console else "none",
                               env={"COMSPEC": self.shell.script} if self.shell else {})

    def reach_the_wait(self):
        return self.play(self.line, self.console, self.shell)

    def close(self):
        stop(self.door, self.line, self.console, self.shell)
