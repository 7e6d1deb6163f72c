"""How fast a door ends when its caller hangs up, at each place it waits: the cases of
tests/e2e/test_hang_ups.py (RIP probe, menu being sent, prompt, mid-number, split chat,
the chat's ANSI probe, line chat, shell, the probe's drain), with a FIN and with a RST,
one door at a time. The time runs from the caller's close (for the shell: from the
shell's end, the first moment the door can notice) to the door's process ending, seen
through a pidfd; exit code 0 and the selection file the hang-up test expects are required
(untouched, or the choice kept after the valid number).

Usage: python3 hang_up.py BUILD_DIR_OR_LANGDOOR [--runs N]
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from faults import ended, readable  # noqa: E402
from hang_up_cases import CASES, CaseRun, selection_as_expected  # noqa: E402


def find_langdoor(path):
    path = os.path.abspath(path)
    return os.path.join(path, "langdoor") if os.path.isdir(path) else path


def one(langdoor, case, reset):
    case_run = CaseRun(langdoor, case)
    gone = os.pidfd_open(case_run.door.pid)
    try:
        if not case_run.reach_the_wait():
            raise RuntimeError(f"{case_run.name}: the door never reached the wait")
        case_run.line.hang_up(reset)
        start = time.perf_counter()
        if case_run.shell:
            case_run.shell.end()
            start = time.perf_counter()
        ready = readable([gone], 60)
        took = time.perf_counter() - start
        status = ended(case_run.door)
        as_expected = selection_as_expected(case_run.name, case_run.node.record(), case_run.node.original)
        if not ready or status != 0 or not as_expected:
            raise RuntimeError(f"{case_run.name}: exit {status}, selection {'as expected' if as_expected else 'wrong'}")
        return took
    finally:
        os.close(gone)
        case_run.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("langdoor")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    langdoor = find_langdoor(options.langdoor)
    print(f"hang-up to exit, {options.runs} runs each, p50 / max in ms")
    for case in CASES:
        cells = []
        for reset in (False, True):
            times = sorted(one(langdoor, case, reset) for _ in range(options.runs))
            cells.append(f"{'RST' if reset else 'FIN'} {times[len(times) // 2] * 1000:7.2f} / {times[-1] * 1000:7.2f}")
        print(f"{case[0]:<20} " + "   ".join(cells), flush=True)


main()
