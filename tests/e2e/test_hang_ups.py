"""A caller who hangs up at each place the door waits, with a FIN and with a RST: the RIP
probe, the menu being sent, the number prompt, mid-number, split chat, the chat's ANSI
probe, line chat, the sysop's shell, and the probe's drain. Each door ends with exit code
0, its selection file untouched and nothing left in its node directory. (How fast they
end is measured in bench/hang_up.py.) All cases run at once, each on its own node."""
import concurrent.futures
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import Console, Line, Node, check, door_sys, ended, finish, signal_name, start_door  # noqa: E402
from hang_up_cases import CASES, Shell, wide_menu  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])


def run(case, reset):
    name, play, ansi, with_console, with_shell, wide, buffer = case
    node = Node(drop_text=door_sys(graphics="GR" if ansi else "NG"))
    if wide:
        wide_menu(node)
    before = set(os.listdir(node.dir))
    line = Line(receive_buffer=buffer)
    console = Console() if with_console else None
    shell = Shell() if with_shell else None
    env = {"COMSPEC": shell.script} if shell else {}
    door = start_door(LANGDOOR, node, line.setting, console.path if console else "none", env=env)
    how = "RST" if reset else "FIN"
    try:
        got_there = play(line, console, shell)
        check(got_there, f"{name}, {how}: the door never reached the wait ({bytes(line.heard[-80:])!r})")
        line.hang_up(reset)
        if shell:
            shell.end()
        status = ended(door)
        untouched = node.record() == node.original
        stray = set(os.listdir(node.dir)) ^ before
        check(status == 0, f"{name}, {how}: exit status {signal_name(status)}")
        check(untouched, f"{name}, {how}: the selection file changed")
        check(not stray, f"{name}, {how}: files left or lost in the node: {sorted(stray)}")
        return f"{name:<20} {how}  exit {signal_name(status):<4} selection {'untouched' if untouched else 'CHANGED'}"
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
        line.close()
        if console:
            console.close()
        if shell:
            shell.close()


with concurrent.futures.ThreadPoolExecutor(max_workers=2 * len(CASES)) as pool:
    runs = [pool.submit(run, case, reset) for case in CASES for reset in (False, True)]
    for done in runs:
        try:
            print(done.result(), flush=True)
        except Exception as error:  # a case that breaks is a failure, not a crash of the run
            check(False, f"a case raised {error!r}")

finish(f"{len(runs)} hang-ups, each ended with 0 and the selection file untouched")
