"""The one-liners door as callers meet it, each case a wall file, a caller's keys and what
must come of them: the screen (plain or ANSI, CP437 or UTF-8), the wall afterwards, the
exit code and the log's end. Wall files that are empty, missing, not UTF-8, hold a 10 KB
line or are a directory; callers who type escapes, control bytes, too much or invalid
UTF-8, or hang up mid-line; a caller below the posting level; a bad configuration line."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wall_visits import ASKED, MENU, Node, Visit, check, finish, oneliners_binary, shown_rows  # noqa: E402
from faults import Console  # noqa: E402

BINARY = oneliners_binary(sys.argv[1])
SIZE = 512


def record(text, who="OLD", when="2027-01-01 10:00"):
    raw = text if isinstance(text, bytes) else text.encode()
    return (when.encode() + b"\t" + who.encode() + b"\t" + raw).ljust(SIZE - 1) + b"\n"


def numbered(count):
    return b"".join(record(f"line {i:02d}", when=f"2027-01-01 10:{i:02d}") for i in range(1, count + 1))


HALF = b"A" + b"half a li"

# name, wall content (None: no file, "dir": a directory), node options, caller's keys
# after the menu (None: none, the caller hangs up at the menu), the line setting,
# what the caller must be shown, what must not be, the wall's records afterwards
# (None: unchanged; or a test of them), exit code, the log's end.
CASES = [
    ("missing wall, then a post", None, {}, b"Aa first line\r", "stdio",
     [b"The wall is empty", b"Your line is on the wall."], [], [b"a first line"], 0, b"End: one-liner added"),
    ("empty wall, leave", b"", {}, b"Q", "stdio", [b"The wall is empty"], [], None, 0, b"End: wall shown"),
    ("the newest fifteen of twenty", numbered(20), {}, b"Q", "stdio",
     [b"line %02d" % i for i in range(6, 21)], [b"line 05"], None, 0, b"End: wall shown"),
    ("not UTF-8 in the file", record(b"caf\xe9 au lait"), {}, b"Q", "stdio", [b"caf? au lait"], [b"\xe9"], None, 0,
     b"End: wall shown"),
    ("a 10 KB line among records", record("before") + b"x" * 10240 + b"\n" + record("after"), {}, b"Q", "stdio",
     [MENU], [b"xxxxxxxxxx"], None, 0, b"End: wall shown"),
    ("a read-only wall", "read-only", {}, b"Ano room\r", "stdio", [b"line 01", b"could not be saved"], [], None, 0,
     b"End: one-liner not added: the wall cannot be written"),
    ("the wall is a directory", "dir", {}, None, "stdio", [b"the wall cannot be read just now"], [MENU], None, 0,
     b"End: the wall cannot be read"),
    ("escapes, controls and too much typed", b"", {},
     b"A\x1b[31mRed\x1b[0m \x07bell\x01 " + b"y" * 80 + b"\r", "stdio", [b"Your line is on the wall."], [],
     lambda t: len(t) == 1 and t[0].startswith(b"Red bell y") and t[0][len(b"Red bell "):].strip(b"y") == b""
     and len(t[0]) <= 70, 0, b"End: one-liner added"),
    ("UTF-8 caller, invalid bytes typed", b"", {}, b"Agr\xc3\xbc\xc3\x9f \xff ok\r", "stdio,utf8",
     [b"Your line is on the wall."], [], lambda t: len(t) == 1 and t[0].startswith(b"gr\xc3\xbc\xc3\x9f ")
     and t[0].endswith(b" ok") and b"\xff" not in t[0], 0, b"End: one-liner added"),
    ("stored UTF-8 to a CP437 caller", record("gr\u00fc\u00df \u20ac"), {}, b"Q", "stdio", [b"gr\x81\xe1 ?"], [], None,
     0, b"End: wall shown"),
    ("stored UTF-8 to a UTF-8 caller", record("gr\u00fc\u00df \u20ac"), {}, b"Q", "stdio,utf8",
     [b"gr\xc3\xbc\xc3\x9f ?"], [], None, 0, b"End: wall shown"),
    ("hang-up mid-line", record("kept"), {}, HALF, "stdio", [ASKED], [], None, 0, b"End: Loss of Carrier"),
    ("below the posting level", record("kept"), {"who": "50", "security": "20"}, None, "stdio",
     [b"Writing on the wall takes security level 50."], [MENU], None, 0, b"End: wall shown; the caller may not post"),
    ("at the posting level", b"", {"who": "50", "security": "50"}, b"Q", "stdio", [MENU], [], None, 0,
     b"End: wall shown"),
    ("an ANSI caller", record("in colour"), {"graphics": "GR"}, b"Q", "stdio", [b"\x1b[", b"One-liners on Wall BBS"],
     [], None, 0, b"End: wall shown"),
    ("a bad number of lines to keep", b"", {"keep": "many"}, None, "stdio", [], [MENU], None, 1, b"line 7"),
    ("a bad posting level", b"", {"who": "sysops"}, None, "stdio", [], [MENU], None, 1, b"line 8"),
]


def texts(wall):
    with open(wall, "rb") as f:
        data = f.read()
    return [data[i:i + SIZE].split(b"\t")[2].rstrip(b" \n") for i in range(0, len(data) - SIZE + 1, SIZE)]


def run(root, number, case):
    name, content, options, keys, line, shown, hidden, records, code, end = case
    wall = os.path.join(root, f"wall{number}.dat")
    if content == "dir":
        os.mkdir(wall)
    elif content == "read-only":
        content = numbered(1)
        with open(wall, "wb") as f:
            f.write(content)
        os.chmod(wall, 0o444)
    elif content is not None:
        with open(wall, "wb") as f:
            f.write(content)
    before = None if content in (None, "dir") else content
    node = Node(root, number, wall, **options)
    visit = Visit(BINARY, node, line=line)
    if keys is not None and visit.wait_for(MENU):
        if keys == HALF:
            visit.send(keys[:1])
            visit.wait_for(ASKED)
            visit.send(keys[1:])
            visit.door.stdin.close()
        else:
            visit.send(keys[:1])
            if keys[1:]:
                visit.wait_for(ASKED)
                visit.send(keys[1:])
    status = visit.end()
    heard = bytes(visit.heard)
    check(status == code, f"{name}: exit {status}, not {code}; log {bytes(visit.log)!r}")
    for text in shown:
        check(text in heard, f"{name}: the caller was not shown {text!r}: {heard[-300:]!r}")
    for text in hidden:
        check(text not in heard, f"{name}: the caller was shown {text!r}")
    check(end in visit.log, f"{name}: the log has no {end!r}: {bytes(visit.log)!r}")
    if records is not None:
        held = texts(wall)
        check(records(held) if callable(records) else held == records, f"{name}: the wall holds {held}")
        with open(wall, "rb") as f:
            stored = f.read()
        check(all(b >= 0x20 or b in (0x09, 0x0A) for b in stored), f"{name}: a control byte was stored")
        stored.decode("utf-8")
    elif before is not None:
        with open(wall, "rb") as f:
            check(f.read() == before, f"{name}: the wall changed")
    for row in shown_rows(heard) if not options.get("graphics") else []:
        check(b"\x1b" not in row, f"{name}: an escape reached the caller in {row!r}")


def sysop_delete(root):
    """The sysop's F8 takes the newest line off at once, while the caller is at the menu
    and again while the caller types; the same key from the caller's terminal is no
    sysop's key. The status line's title names the key."""
    wall = os.path.join(root, "sysop.dat")
    with open(wall, "wb") as f:
        f.write(numbered(3))
    node = Node(root, 90, wall)
    console = Console()
    try:
        visit = Visit(BINARY, node, console=console.path)
        check(visit.wait_for(MENU), "sysop: no menu")
        check(console.shows(b"F8: delete newest"), "sysop: the status line does not name F8")
        visit.send(b"\x1b[19~")  # the caller's F8
        console.type(b"\x1b[19~")
        check(visit.wait_for(b"Sysop deleted the newest one-liner, by OLD: line 03", in_log=True),
              f"sysop: no delete logged: {bytes(visit.log)!r}")
        visit.send(b"A")
        check(visit.wait_for(ASKED), "sysop: no prompt for a line")
        visit.send(b"half")
        console.type(b"\x1b[19~")
        check(visit.wait_for(b"by OLD: line 02", in_log=True), f"sysop: no delete mid-line: {bytes(visit.log)!r}")
        visit.send(b" and the rest\r")
        check(visit.end() == 0, "sysop: exit code")
        check(texts(wall) == [b"line 01", b"half and the rest"], f"sysop: the wall holds {texts(wall)}")
    finally:
        console.close()


with tempfile.TemporaryDirectory(prefix="oneliners-flows-") as scratch:
    for n, case in enumerate(CASES, 1):
        if case[1] == "read-only" and os.geteuid() == 0:
            print(f"skipped: {case[0]}: root writes a read-only file")
            continue
        run(scratch, n, case)
    sysop_delete(scratch)
finish(f"{len(CASES)} callers met the wall as they should")
