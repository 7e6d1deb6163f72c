"""Every BBS type of the configuration file, end to end: the door started on a node whose
drop file describes a local-speed caller shows that caller on the sysop's status line, takes
a number typed at the local keyboard, and ends with exit code 0."""
import os
import shlex
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Node, Tmux, wait_for  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
SOCKET = f"langdoor-types-{os.getpid()}"


def lines(count, values):
    out = [""] * count
    for number, value in values.items():
        out[number - 1] = value
    return "\r\n".join(out) + "\r\n"


def pcboard_files():
    pcb = bytearray(b" " * 128)
    pcb[10:12] = b"0Y"
    pcb[18:23] = b"Local"
    struct.pack_into("<h", pcb, 23, 1)
    pcb[84:109] = b"ANN PCB".ljust(25)
    struct.pack_into("<h", pcb, 109, 30)
    pcb[111] = 1
    pcb[125] = ord("0")
    users = bytearray(b" " * 400)
    users[25:49] = b"Springfield".ljust(24)
    users[61:74] = b"555-0100".ljust(13)
    users[107] = 26
    return bytes(pcb), bytes(users)


CASES = [
    ("GAP", "DOOR.SYS", lines(38, {1: "COM0:", 2: "0", 4: "1", 10: "ANN GAP", 15: "20",
                                   19: "30", 20: "GR"}), "ANN GAP", 20),
    ("RBBS", "DORINFO1.DEF", lines(12, {4: "COM0", 5: "0 BAUD,N,8,1", 7: "ANN", 8: "RBBS",
                                        10: "1", 11: "21", 12: "30"}), "ANN RBBS", 21),
    ("WC", "CALLINFO.BBS", lines(35, {1: "ANN WC", 2: "5", 4: "22", 5: "30", 6: "COLOR",
                                      29: "COM0", 33: "Normal Connection", 35: "1"}),
     "ANN WC", 22),
    ("SF", "SFDOORS.DAT", lines(24, {2: "ANN SF", 5: "0", 6: "0", 7: "30", 10: "TRUE",
                                     11: "23", 21: "FALSE", 24: "1"}), "ANN SF", 23),
    ("WWIV", "CHAIN.TXT", lines(21, {2: "annw", 3: "ANN WWIV", 11: "24", 14: "1", 16: "1800",
                                     20: "0", 21: "0"}), "ANN WWIV", 24),
    ("TRIBBS", "TRIBBS.SYS", lines(19, {2: "ANN TRIBBS", 4: "25", 6: "Y", 7: "30", 11: "1",
                                        12: "0", 13: "0", 16: "N", 19: "annt"}),
     "ANN TRIBBS", 25),
    ("PCB", "PCBOARD.SYS", None, "ANN PCB", 26),
]


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run_case(tmux, bbs_type, drop_name, drop_text, name, security):
    node = Node(bbs_type=bbs_type, drop_name=drop_name, drop_text=drop_text or b"")
    if bbs_type == "PCB":
        pcb, users = pcboard_files()
        with open(os.path.join(node.dir, "PCBOARD.SYS"), "wb") as f:
            f.write(pcb)
        with open(os.path.join(node.dir, "USERS"), "wb") as f:
            f.write(users)
    exit_file = os.path.join(node.dir, "exit-code")
    command = (f"cd {shlex.quote(node.dir)} && LANGDOOR_COM1=none {shlex.quote(LANGDOOR)} "
               f"langdoor.cfg; echo $? > {shlex.quote(exit_file)}; sleep 30")
    session = f"t{bbs_type}"
    tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25", "sh", "-c", command)
    shown = wait_for(lambda: any("Enter number" in r for r in tmux.rows(session)))
    rows = tmux.rows(session)
    check(shown, f"{bbs_type}: prompt shown: {rows!r}")
    check(rows[23][1:1 + len(name)] == name, f"{bbs_type}: name on row 24: {rows[23]!r}")
    check(rows[24].startswith(f" Security Level: {security}"), f"{bbs_type}: security on row 25: {rows[24]!r}")
    check(rows[24][51:58] == "(LOCAL)", f"{bbs_type}: local speed at column 52: {rows[24]!r}")
    check(rows[24][65:79] == "Time Left : 30", f"{bbs_type}: time left: {rows[24]!r}")
    tmux("send-keys", "-t", session, "2", "Enter")
    check(wait_for(lambda: os.path.exists(exit_file) and open(exit_file).read().strip()),
          f"{bbs_type}: door ended")
    code = open(exit_file).read().strip() if os.path.exists(exit_file) else "?"
    check(code == "0", f"{bbs_type}: exit code {code}")
    check(struct.unpack_from("<h", node.record(), 38)[0] == 2, f"{bbs_type}: language 2")
    tmux("kill-session", "-t", session)


tmux = Tmux(SOCKET)
try:
    for case in CASES:
        print("==", case[0])
        try:
            run_case(tmux, *case)
        except Exception as error:  # a case that breaks is a failure of its own; the others still run
            check(False, f"{case[0]}: {error}")
finally:
    tmux.close()

sys.exit(1 if failures else 0)
