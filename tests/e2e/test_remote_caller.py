"""A remote caller over a telnet line: the menu in colour at its columns, a choice written to
the selection record, the RIP answer setting the flag, a hang-up at the prompt, a port on a
non-standard IRQ with and without its jumper, a UTF-8 caller, and a 64 KB paste before the
choice."""
import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Caller, Node, door_sys, free_port, readable, start_door  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def wait_line(stream, pattern, timeout):
    """Reads lines from the door's stream until one matches pattern, or timeout seconds."""
    deadline = time.time() + timeout
    pending = b""
    while time.time() < deadline:
        ready = readable([stream], max(0.0, deadline - time.time()))
        if not ready:
            break
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            break
        pending += chunk
        if any(re.match(pattern, line) for line in pending.split(b"\n")[:-1]):  # whole lines
            return True
    return False


def finish(door, caller, timeout=15):
    """Waits for the door to end while the caller keeps reading (and answering) its line."""
    deadline = time.time() + timeout
    while door.poll() is None and time.time() < deadline:
        caller.pump(0.02)
    if door.poll() is None:
        door.kill()
        door.wait()
        return None
    caller.pump(0.1)
    return door.returncode


def terminate(door, timeout=10):
    """Ends the door as a BBS does, with SIGTERM; its exit code (killed after timeout s)."""
    door.terminate()
    try:
        return door.wait(timeout)
    except Exception:
        door.kill()
        return door.wait()


def menu_and_choice():
    node = Node(drop_text=door_sys())
    port = free_port()
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{port},telnet")
    caller = Caller(port)
    prompt = "Enter number for Language selection : "
    check(caller.wait_for(lambda: prompt in caller.text(11)), "prompt shown on row 11")
    title = "TEST BBS LANGUAGES"
    check(caller.text(1)[31:31 + len(title)] == title, f"title at column 32: {caller.text(1)!r}")
    check(caller.cell(32, 1).fg == "green" and caller.cell(32, 1).bold, "title in light green")
    check(caller.text(4)[1:11] == "1. English", f"entry 1 at column 2: {caller.text(4)!r}")
    check(caller.text(4)[41:51] == "2. Deutsch", f"entry 2 at column 42: {caller.text(4)!r}")
    check(caller.text(8)[1:9] == "9. Dansk", f"entry 9 at column 2: {caller.text(8)!r}")
    check(caller.text(8)[40:49] == "10. Suomi", f"entry 10 at column 41: {caller.text(8)!r}")
    check(caller.text(9)[0:10] == "11. Polski", f"entry 11 at column 1: {caller.text(9)!r}")
    check(caller.text(9)[40:53] == "12. Portugues", f"entry 12 at column 41: {caller.text(9)!r}")
    check(caller.cell(2, 4).fg == "red" and caller.cell(2, 4).bold, "entries in light red")
    check(caller.cell(1, 11).fg == "blue" and caller.cell(1, 11).bold, "prompt in light blue")
    caller.send(b"13\r")  # out of range: bell and the prompt again
    check(caller.wait_for(lambda: b"\x07" in caller.raw), "bell on a bad entry")
    caller.send(b"3\r")
    code = finish(door, caller)
    caller.pump(0.2)
    check(code == 0, f"exit code 0 after a choice, got {code}")
    record = node.record()
    check(len(record) == 256, f"selection file holds one record, {len(record)} bytes")
    check(struct.unpack_from("<h", record, 38)[0] == 3, "language number 3 at offset 38")
    check(record[40:42] == node.original[40:42], "RIP flag unchanged without a RIP answer")
    check(record[:38] == node.original[:38] and record[42:] == node.original[42:256],
          "other bytes of the record unchanged")
    check(caller.rip_queried and b"!|1k|*|#|#|#" not in caller.raw, "RIP asked, no RIP line")
    check(caller.raw.endswith(b"\x1b[0;37;40m"), "light grey on black sent last")


def rip_terminal():
    node = Node(drop_text=door_sys())
    port = free_port()
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{port},telnet")
    caller = Caller(port, answer_rip=True)
    check(caller.wait_for(lambda: "Enter number" in caller.text(11)), "prompt for the RIP caller")
    caller.send(b"1\r")
    code = finish(door, caller)
    caller.pump(0.2)
    check(code == 0, f"RIP run exit code 0, got {code}")
    record = node.record()
    check(struct.unpack_from("<hh", record, 38) == (1, 1), "language 1 and RIP flag 1")
    check(b"!|1k|*|#|#|#" in caller.raw, "RIP command line received")


def hang_up_at_prompt():
    node = Node(drop_text=door_sys())
    port = free_port()
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{port},telnet")
    caller = Caller(port)
    check(caller.wait_for(lambda: "Enter number" in caller.text(11)), "prompt before hang-up")
    caller.hang_up()
    # The door ends on the lost carrier, well before its idle limit (three minutes) could
    # end it; how fast it ends is a figure for bench/, not a check here.
    code = finish(door, caller, timeout=60)
    check(code == 0, f"hang-up exit code 0, got {code}")
    check(node.record() == node.original, "selection file untouched after a hang-up")


def terminated_while_waiting_for_a_caller():
    node = Node(drop_text=door_sys())
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{free_port()},telnet")
    # Headless, the door tells its log on standard error that it waits; then the BBS ends it.
    # The drop file was read before the wait, so the line names its node.
    told = wait_line(door.stderr, rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d langdoor\[\d+\] node 1: "
                                  rb"COM1: waiting for a caller on 127\.0\.0\.1:\d+$", timeout=10)
    check(told, "door tells it waits for its caller")
    check(door.poll() is None, "door waits for its caller")
    code = terminate(door)
    check(code == 0, f"SIGTERM while waiting for a caller ends with exit code 0, got {code}")
    check(node.record() == node.original, "selection file untouched when no caller came")


def utf8_caller():
    # A caller whose terminal speaks UTF-8: the PC characters of the list arrive as UTF-8,
    # and the caller's typing comes back (an e-acute typed before the number is a PC byte,
    # so the entry is not a number and the prompt comes again).
    node = Node(drop_text=door_sys())
    with open(os.path.join(node.dir, "languages.txt"), "wb") as f:
        f.write(b"English\r\nDeutsch\r\nFran\x87ais\r\n")
    port = free_port()
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{port},telnet,utf8")
    caller = Caller(port)
    check(caller.wait_for(lambda: "Enter number" in caller.text(7)), "prompt for the UTF-8 caller")
    check(caller.text(5)[1:12] == "3. Fran\u00e7ais", f"entry 3 in UTF-8: {caller.text(5)!r}")
    check(b"Fran\xc3\xa7ais" in caller.raw, "the PC's c-cedilla sent as UTF-8")
    caller.send("\u00e9\r".encode())
    check(caller.wait_for(lambda: b"\x07" in caller.raw), "a letter is no number: bell")
    check(b"\xc3\xa9" in caller.raw, "the typed e-acute echoed as UTF-8")
    caller.send(b"3\r")
    code = finish(door, caller)
    check(code == 0, f"UTF-8 run exit code 0, got {code}")
    check(struct.unpack_from("<h", node.record(), 38)[0] == 3, "language 3 stored for the UTF-8 caller")


def paste_then_number():
    # 64 KB of 655 lines pasted at the prompt of a port locked at 115200, then a number:
    # the line paces it, every line comes back whole in the echo, and the number counts.
    node = Node(drop_text=door_sys(speed="115200"), locked="115200")
    port = free_port()
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{port},telnet")
    caller = Caller(port, answer_rip=True)
    check(caller.wait_for(lambda: "Enter number" in caller.text(11)), "prompt before the paste")
    lines = [(f"Line {i + 1:04d} " + "abcdefghijklmnopqrstuvwxyz" * 4)[:98].encode() for i in range(655)]
    data = b"".join(line + b"\r\n" for line in lines) + b"3\r\n"
    sent = 0
    deadline = time.time() + 120
    while sent < len(data) and time.time() < deadline:
        try:
            sent += caller.sock.send(data[sent:sent + 65536])
        except BlockingIOError:
            pass
        caller.pump(0.01)
    check(sent == len(data), f"the whole paste sent, {sent} of {len(data)} bytes")
    code = finish(door, caller, timeout=120)
    check(code == 0, f"paste run exit code 0, got {code}")
    record = node.record()
    check(struct.unpack_from("<h", record, 38)[0] == 3, "language 3 stored after the paste")
    echoed, at, whole = bytes(caller.raw), 0, 0
    for line in lines:
        found = echoed.find(line, at)
        if found >= 0:
            whole, at = whole + 1, found + len(line)
    check(whole == len(lines), f"every pasted line echoed whole and in order: {whole} of {len(lines)}")


def non_standard_irq():
    # IRQ 5 on the command line and the jumper on the port: the caller's keys arrive.
    node = Node(drop_text=door_sys())
    port = free_port()
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{port},telnet,irq=5", args=["5"])
    caller = Caller(port)
    check(caller.wait_for(lambda: "Enter number" in caller.text(11)), "prompt on IRQ 5")
    caller.send(b"3\r")
    code = finish(door, caller)
    check(code == 0, f"IRQ 5 run exit code 0, got {code}")
    check(struct.unpack_from("<h", node.record(), 38)[0] == 3, "language 3 stored through IRQ 5")

    # Without the jumper the door would be deaf: the machine names the setting to add.
    node = Node(drop_text=door_sys())
    port = free_port()
    door = start_door(LANGDOOR, node, f"listen:127.0.0.1:{port},telnet", args=["5"])
    caller = Caller(port)
    told = wait_line(door.stderr, rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d langdoor\[\d+\] node 1: COM1: the program "
                                  rb"listens on IRQ 5, but the port raises IRQ 4; add ,irq=5 to LANGDOOR_COM1$", timeout=10)
    check(told, "the missing jumper is named in the door log")
    code = terminate(door)
    caller.hang_up()
    check(code == 0, f"SIGTERM ends the deaf door with exit code 0, got {code}")


for scenario in (menu_and_choice, rip_terminal, hang_up_at_prompt,
                 terminated_while_waiting_for_a_caller, non_standard_irq, utf8_caller, paste_then_number):
    print("==", scenario.__name__)
    try:
        scenario()
    except Exception as error:  # a scenario that breaks is a failure, not a crash of the run
        check(False, f"{scenario.__name__} raised {error!r}")


sys.exit(1 if failures else 0)
