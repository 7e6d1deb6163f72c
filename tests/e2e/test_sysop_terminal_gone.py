"""The sysop's terminal closed under a running door (its window shut: the pseudo-terminal's
far side gone).

- The terminal is only the door's console: the door goes on headless, the caller still
  chooses, the choice is stored, exit code 0.
- The terminal is also the door's controlling terminal: the hang-up signal comes, and the
  door ends through its end path with 0, the selection file untouched.
- A local logon waiting for the sysop's name: with the keyboard gone it ends at once with
  161, the selection file untouched."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import PROMPT, RIP_QUERY, Console, Line, Node, check, door_sys, ended, finish  # noqa: E402
from faults import signal_name, start_door, stop  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])


def console_only():
    node = Node(drop_text=door_sys())
    line = Line()
    console = Console()
    door = start_door(LANGDOOR, node, line.setting, console.path)
    try:
        check(line.wait_for(PROMPT), "console only: the prompt")
        check(console.shows(b"selection"), "console only: the prompt on the sysop's screen")
        console.close_terminal()
        line.send(b"3\r")
        if check(line.wait_for(RIP_QUERY), "console only: the RIP query after the terminal went"):
            line.send(b"RIPSCRIP015400")
        status = ended(door)
        check(status == 0, f"console only: exit status {signal_name(status)}")
        check(struct.unpack_from("<h", node.record(), 38)[0] == 3, "console only: the choice stored")
        print(f"terminal closed, console only: exit {signal_name(status)}, choice stored", flush=True)
    finally:
        stop(door, line, console)


def controlling_terminal():
    node = Node(drop_text=door_sys())
    line = Line()
    console = Console()

    def own_session_on_the_terminal():
        os.setsid()
        os.close(os.open(console.path, os.O_RDWR))  # a session leader's first terminal: its own

    door = start_door(LANGDOOR, node, line.setting, console.path, preexec=own_session_on_the_terminal)
    try:
        check(line.wait_for(PROMPT), "controlling terminal: the prompt")
        console.close_terminal()
        status = ended(door)
        check(status == 0, f"controlling terminal: exit status {signal_name(status)}")
        check(node.record() == node.original, "controlling terminal: the selection file changed")
        print(f"terminal closed, controlling terminal: exit {signal_name(status)}, selection untouched", flush=True)
    finally:
        stop(door, line, console)


def local_logon():
    node = Node()
    console = Console()
    door = start_door(LANGDOOR, node, "none", console.path, args=("/L",))
    try:
        check(console.shows(b"Please"), "local logon: the name prompt")
        console.close_terminal()
        status = ended(door)
        check(status == 161, f"local logon: exit status {signal_name(status)}, not 161")
        check(node.record() == node.original, "local logon: the selection file changed")
        print(f"terminal closed at the local logon's name: exit {signal_name(status)}", flush=True)
    finally:
        stop(door, console)


for case in (console_only, controlling_terminal, local_logon):
    try:
        case()
    except Exception as error:
        check(False, f"{case.__name__} raised {error!r}")

finish("a closed sysop terminal never kept a door from ending")
