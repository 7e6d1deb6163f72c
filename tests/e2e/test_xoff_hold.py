"""A caller who sends XOFF at the prompt and then nothing: the BBS's SIGTERM or SIGINT
still ends the door, with exit code 0, although its last output waits on the XOFF."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Caller, Node, check, door_sys, exit_with_checks, free_port, signalled_end, start_door, stop  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
PROMPT = "Enter number for Language selection : "


def held_then_signalled(signal_number):
    node = Node(drop_text=door_sys())
    port = free_port()
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{port},telnet")
    try:
        caller = Caller(port)
        shown = caller.wait_for(lambda: PROMPT in caller.text(11), timeout=30)
        check(shown, f"{signal_number.name}: prompt shown")
        if not shown:
            return
        caller.send(b"\x13")  # XOFF, and nothing after it
        caller.pump(0.2)
        code = signalled_end(door, signal_number, 30)
        check(code == 0, f"{signal_number.name}: the door ended with 0 while XOFF held its output, got {code}")
        check(node.record() == node.original, f"{signal_number.name}: the selection file is untouched")
    finally:
        stop(door, door.stdout, door.stderr)


for number in (signal.SIGTERM, signal.SIGINT):
    held_then_signalled(number)
exit_with_checks("XOFF never holds the door's end")
