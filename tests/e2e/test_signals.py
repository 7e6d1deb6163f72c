"""SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM at random moments across a whole run: from the door's start,
through the menu, the caller's choice, the RIP probe and its drain, to the selection
file's rewrite and the end. Each run ends with the sysop terminal's modes as they were,
the selection file either as it was or holding the new record (never anything between),
and no file left in the node directory. A signal sent once the door catches it ends the
door through its end path, with 0; only one sent before (the first milliseconds after
exec) may end it by the signal's default.

LANGDOOR_SIGNAL_RUNS sets the number of runs (default 36; make fuzz runs hundreds),
LANGDOOR_SIGNALS the signals (default TERM,HUP,INT,QUIT,USR1,USR2,ALRM). The seed is fixed, so a failing run can be run again."""
import concurrent.futures
import os
import random
import signal
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import PROMPT, RIP_QUERY, Console, Line, Node, check, door_sys, ended, finish  # noqa: E402
from faults import catches, signal_name, start_door, stop  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
RUNS = int(os.environ.get("LANGDOOR_SIGNAL_RUNS", "36"))
SIGNALS = [getattr(signal, "SIG" + name.strip())
           for name in os.environ.get("LANGDOOR_SIGNALS", "TERM,HUP,INT,QUIT,USR1,USR2,ALRM").split(",")]
SEED = 15
AT_ONCE = 12


def play_caller(line, door):
    """Chooses 3 at the prompt and answers the RIP query, for as long as the door lets it."""
    if line.wait_for(PROMPT):
        line.send(b"3\r")
        if line.wait_for(RIP_QUERY):
            line.send(b"RIPSCRIP015400")
    line.wait_for(b"never sent")  # reads on until the door closes the line


def run_once(number, signal_number, delay):
    node = Node(drop_text=door_sys())
    before = set(os.listdir(node.dir))
    line = Line()
    console = Console()
    start = time.monotonic()
    door = start_door(LANGDOOR, node, line.setting, console.path)
    caught = False
    try:
        # The caller plays in its own thread; this one sends the signal at its moment.
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as caller:
            playing = caller.submit(play_caller, line, door)
            try:
                door.wait(max(0.0, start + delay - time.monotonic()))
            except Exception:
                caught = catches(door.pid, LANGDOOR, signal_number)
                door.send_signal(signal_number)
            status = ended(door)
            line.abandon()
            playing.result()
            line.close()
        record = node.record()
        stored = len(record) == 256 and record[:38] == node.original[:38] and record[42:] == node.original[42:256] \
            and struct.unpack_from("<hh", record, 38) == (3, 0)
        what = f"run {number} ({signal.Signals(signal_number).name} at {delay:.3f} s)"
        check(status is not None, f"{what}: the door did not end")
        # The door ends through its end path (0); a signal it did not catch yet (nothing
        # has happened then) may end it by its default.
        check(status == 0 or (status == -signal_number and not caught),
              f"{what}: exit status {signal_name(status)}" + (" though the door caught the signal" if caught else ""))
        check(console.modes_now() == console.modes, f"{what}: the terminal's modes were not given back")
        check(record == node.original or stored, f"{what}: the selection file is neither old nor new")
        stray = set(os.listdir(node.dir)) ^ before
        check(not stray, f"{what}: files left or lost in the node: {sorted(stray)}")
        if status is not None and status < 0:
            print(f"{what}: ended by the signal itself, sent before the door caught it", flush=True)
        return signal_number, status, record == node.original
    finally:
        stop(door, console)


def whole_run_seconds():
    """How long a run without a signal takes here and now: the span the moments cover."""
    node = Node(drop_text=door_sys())
    line = Line()
    start = time.monotonic()
    door = start_door(LANGDOOR, node, line.setting)
    play_caller(line, door)
    status = ended(door)
    line.close()  # (the door closed the line when it ended)
    check(status == 0 and struct.unpack_from("<h", node.record(), 38)[0] == 3, "a run without a signal")
    return time.monotonic() - start


# The moments: a third anywhere in the run, a third in its first 50 ms (start-up, where
# the door takes its signals), a third in its last tenth (the rewrite and the end path),
# where a uniform draw would seldom land.
span = whole_run_seconds() * 1.1
rng = random.Random(SEED)
windows = [(0.0, span), (0.0, 0.05), (span * 0.9, span)]
plan = [(n, rng.choice(SIGNALS), rng.uniform(*windows[n % 3])) for n in range(1, RUNS + 1)]
outcomes = []
with concurrent.futures.ThreadPoolExecutor(max_workers=AT_ONCE) as pool:
    for done in [pool.submit(run_once, *p) for p in plan]:
        try:
            outcomes.append(done.result())
        except Exception as error:
            check(False, f"a run raised {error!r}")

print(f"{'signal':<8} {'runs':>5} {'exit 0':>7} {'by it':>6} {'old file':>9} {'new file':>9}")
for number in SIGNALS:
    mine = [o for o in outcomes if o[0] == number]
    print(f"{signal.Signals(number).name:<8} {len(mine):>5} {sum(1 for o in mine if o[1] == 0):>7} "
          f"{sum(1 for o in mine if o[1] is not None and o[1] < 0):>6} {sum(1 for o in mine if o[2]):>9} "
          f"{sum(1 for o in mine if not o[2]):>9}")
finish(f"{len(outcomes)} runs over {span:.2f} s each: modes given back, the selection file old or new, "
       "nothing left in a node")
