"""A caller who hangs up at each place the door waits, with a FIN and with a RST: the RIP
probe, the menu being sent, the number prompt, mid-number, split chat, the chat's ANSI
probe, line chat, the sysop's shell, and the probe's drain. Each door ends with exit code
0 and nothing left in its node directory; its selection file is untouched, except after
the caller's valid number (the RIP probe and its drain), where the choice 3 is stored
with the RIP flag clear and every other byte of the record as it was. (How fast they
end is measured in bench/hang_up.py.) All cases run at once, each on its own node."""
import concurrent.futures
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import check, ended, finish, signal_name  # noqa: E402
from hang_up_cases import AFTER_THE_CHOICE, CASES, CaseRun, selection_as_expected  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
# The caller has entered 3 there: a choice made is a choice kept.


def run(case, reset):
    case_run = CaseRun(LANGDOOR, case)
    how = "RST" if reset else "FIN"
    name = case_run.name
    try:
        check(case_run.reach_the_wait(),
              f"{name}, {how}: the door never reached the wait ({bytes(case_run.line.heard[-80:])!r})")
        case_run.line.hang_up(reset)
        if case_run.shell:
            case_run.shell.end()
        status = ended(case_run.door)
        record, original = case_run.node.record(), case_run.node.original
        untouched = record == original
        stray = set(os.listdir(case_run.node.dir)) ^ case_run.before
        check(status == 0, f"{name}, {how}: exit status {signal_name(status)}")
        if name in AFTER_THE_CHOICE:
            check(selection_as_expected(name, record, original),
                  f"{name}, {how}: the choice was not stored with the RIP flag clear")
        else:
            check(untouched, f"{name}, {how}: the selection file changed")
        check(not stray, f"{name}, {how}: files left or lost in the node: {sorted(stray)}")
        return f"{name:<20} {how}  exit {signal_name(status):<4} selection {'untouched' if untouched else 'CHANGED'}"
    finally:
        case_run.close()


with concurrent.futures.ThreadPoolExecutor(max_workers=2 * len(CASES)) as pool:
    runs = [pool.submit(run, case, reset) for case in CASES for reset in (False, True)]
    for done in runs:
        try:
            print(done.result(), flush=True)
        except Exception as error:  # a case that breaks is a failure, not a crash of the run
            check(False, f"a case raised {error!r}")

finish(f"{len(runs)} hang-ups, each ended with 0, the selection file untouched or the choice kept")
