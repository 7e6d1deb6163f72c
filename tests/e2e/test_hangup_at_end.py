"""A BBS hangs up on the door as soon as the door's socket closes. The door has stored the
caller's choice by then and is on its way out: the hang-up must never change how it exits.
Each run: a DOOR.SYS caller reached over tcp: (the test is the BBS's end of the line),
the choice 3, the RIP query answered, and SIGHUP the moment the socket reaches its end.

Usage: test_hangup_at_end.py LANGDOOR [RUNS]; RUNS (default 20, or LANGDOOR_HANGUP_RUNS)
run ten at a time."""
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Node, door_sys  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("LANGDOOR_HANGUP_RUNS", "20"))
PROMPT = b"Enter number for Language selection : "
RIP_QUERY = b"\x1b[!"

lock = threading.Lock()
outcomes = []


def read_until(conn, received, wanted, deadline):
    while wanted not in received:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"waiting for {wanted!r}")
        conn.settimeout(left)
        data = conn.recv(65536)
        if not data:
            raise ConnectionError(f"line closed waiting for {wanted!r}")
        received += data


def one_run():
    node = Node(drop_text=door_sys())
    with socket.socket() as bbs:
        bbs.bind(("127.0.0.1", 0))
        bbs.listen(1)
        bbs.settimeout(10)
        env = dict(os.environ, LANGDOOR_CONSOLE="none", LANGDOOR_COM1=f"tcp:127.0.0.1:{bbs.getsockname()[1]}")
        door = subprocess.Popen([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            conn, _ = bbs.accept()
            with conn:
                deadline = time.monotonic() + 20
                received = bytearray()
                read_until(conn, received, PROMPT, deadline)
                conn.sendall(b"3\r")
                read_until(conn, received, RIP_QUERY, deadline)
                conn.sendall(b"RIPSCRIP015400")
                conn.settimeout(max(0.1, deadline - time.monotonic()))
                while conn.recv(65536):
                    pass
                door.send_signal(signal.SIGHUP)
            code = door.wait(15)
        finally:
            if door.poll() is None:
                door.kill()
                door.wait()
    record = node.record()
    language = struct.unpack_from("<h", record, 38)[0] if len(record) >= 40 else None
    return code, language


def worker(count):
    for _ in range(count):
        try:
            outcome = one_run()
        except Exception as error:  # a run that breaks is a failed run, not a crash of the test
            outcome = (repr(error), None)
        with lock:
            outcomes.append(outcome)


parallel = min(10, RUNS)
threads = [threading.Thread(target=worker, args=(RUNS // parallel + (1 if i < RUNS % parallel else 0),))
           for i in range(parallel)]
for t in threads:
    t.start()
for t in threads:
    t.join()

bad = [o for o in outcomes if o != (0, 3)]
for code, language in bad:
    what = f"killed by {signal.Signals(-code).name}" if isinstance(code, int) and code < 0 else f"exit {code}"
    print(f"FAIL: {what}, language {language}")
print(f"{len(outcomes) - len(bad)} of {RUNS} runs exited 0 with language 3 stored")
sys.exit(1 if bad or len(outcomes) != RUNS else 0)
