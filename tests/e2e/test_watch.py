"""The sysop's screen of a headless node: a door with LANGDOOR_CONSOLE=socket:PATH serves a
telnet caller while `langdoor --watch` in a tmux pane is its screen and keyboard. Attach and
see the menu and the status line; F7 gives time and the caller receives nothing; F10 chat
both ways; detach and attach again during the chat; a second watcher refused; the list of
a directory's doors; Alt+D's shell on the watcher, going on while nobody watches; silent,
garbled and killed watchers; the caller hanging up while watched."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import (Caller, Node, Tmux, Watcher, check, door_sys, exit_with_checks, free_port,  # noqa: E402
                    wait_for, wait_for_socket)

LANGDOOR = os.path.abspath(sys.argv[1])
PROMPT = "Enter number for Language selection : "
SHOWN_PROMPT = PROMPT.rstrip()  # a pane's rows end at their last character


def log_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def restored(modes):
    """The terminal's modes as a shell wants them: lines, echo, signals."""
    return all(flag in modes for flag in ("icanon", "echo", "isig"))


def caller_shows(caller, text):
    return any(text in row for row in caller.screen.display)


def raw_connection(path):
    sock = socket.socket(socket.AF_UNIX)
    sock.settimeout(10)
    sock.connect(path)
    return sock


def answer_of(sock):
    line = b""
    while not line.endswith(b"\n"):
        byte = sock.recv(1)
        if not byte:
            break
        line += byte
    return line.decode("utf-8", "replace").rstrip("\n")


def main(tmux, scratch):
    node = Node(drop_text=door_sys())
    sockets = os.path.join(scratch, "run")
    os.makedirs(sockets)
    path = os.path.join(sockets, "node1.sock")
    log = os.path.join(scratch, "door.log")
    port = free_port()
    env = dict(os.environ, LANGDOOR_CONSOLE=f"socket:{path}", LANGDOOR_COM1=f"listen:127.0.0.1:{port},telnet",
               COMSPEC="/bin/sh", PS1="shell$ ", ENV="")
    with open(log, "wb") as log_file:
        door = subprocess.Popen([LANGDOOR, node.cfg], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=log_file)
    try:
        check(wait_for_socket(path), "the door made its socket")
        caller = Caller(port)
        check(caller.wait_for(lambda: PROMPT in caller.text(11)), "the caller has the menu")

        # Attach: the whole screen, the status line, the detach key in the title.
        first = Watcher(tmux, "first", LANGDOOR, path, scratch)
        check(first.shows(SHOWN_PROMPT), "the watcher shows the menu")
        check(wait_for(lambda: first.row(24).startswith(" JOHN DOE")), f"status line, user: {first.row(24)!r}")
        check(first.row(25)[65:79] == "Time Left : 45", f"status line, time left: {first.row(25)!r}")
        check("Ctrl-] detaches" in first.title(), f"the title names the detach key: {first.title()!r}")

        # F7: more time on the status line, and not a byte to the caller; the next bytes the
        # caller gets are the chat's, which begins with the clear that homes the cursor.
        caller.pump(0.1)
        before = len(caller.raw)
        first.send_keys("F7")
        check(wait_for(lambda: first.row(25)[65:79] == "Time Left : 50"), f"F7 gives five minutes: {first.row(25)!r}")

        first.send_keys("F10")
        check(caller.wait_for(lambda: "[ Chat Mode ]" in caller.text(11)), "F10: the caller is in the chat")
        check(caller.raw[before:before + 7] == b"\x1b[2J\x1b[H",
              f"the caller got nothing before the chat: {bytes(caller.raw[before:before + 40])!r}")
        first.send_keys("hello caller")
        check(caller.wait_for(lambda: caller.text(1).startswith("hello caller")), "sysop's text at the caller")
        caller.send(b"hi sysop")
        check(wait_for(lambda: first.row(12).startswith("hi sysop")), f"caller's text at the watcher: {first.row(12)!r}")

        # Detach during the chat: the terminal comes back, the door goes on.
        first.detach()
        check(first.exit_status() == 0, "detaching ends the watcher with status 0")
        check(restored(first.terminal_modes()), f"the terminal's modes are back: {first.terminal_modes()!r}")
        check(first.shows("detached from " + path + "; the door goes on"), "the watcher says it detached")
        again = Watcher(tmux, "again", LANGDOOR, path, scratch)
        check(again.shows("[ Chat Mode ]"), "attached again: the chat is shown")
        check(again.row(1).startswith("hello caller") and again.row(12).startswith("hi sysop"),
              f"both panes as they were: {again.row(1)!r} / {again.row(12)!r}")
        again.send_keys(" again")
        check(caller.wait_for(lambda: caller.text(1).startswith("hello caller again")), "the chat goes on")

        # One watcher at a time.
        second = Watcher(tmux, "second", LANGDOOR, path, scratch)
        check(second.exit_status() == 1, "a second watcher ends with status 1")
        check(second.shows("cannot watch " + path + ": this door is already watched by root (pid"),
              f"a second watcher is told who watches: {second.rows()[:3]!r}")

        again.send_keys("Escape")
        check(again.shows(SHOWN_PROMPT), "ESC: the door's screen again")
        check(caller.wait_for(lambda: PROMPT in caller.text(11)), "ESC: the caller's screen again")

        # The list of a directory's doors, while watched.
        listing = Watcher(tmux, "listing", LANGDOOR, sockets, scratch)
        check(listing.shows("Watch which door (1-1, Enter for none)?"), "the list asks which door")
        entry = next((r for r in listing.text().splitlines() if "node1.sock" in r), "")
        check(re.match(r"\s+1\s+1\s+JOHN DOE\s+\d+\s+50\s+online\s+node1\.sock\s+\(watched by root \(pid \d+\)\)",
                       entry), f"the door's line: {entry!r}")
        listing.send_keys("Enter")
        check(listing.exit_status() == 0, "no choice: status 0")

        # Alt+D: the shell on a terminal the watcher shows; it goes on while nobody watches.
        again.send_keys("M-d")
        check(again.shows("Type EXIT to return to the door.....") and again.shows("shell$"),
              "the shell and its prompt on the watcher")
        check(caller.wait_for(lambda: any("Your sysop has dropped to DOS....." in caller.text(r)
                                          for r in range(1, 26))), "the caller is told")
        again.send_keys("echo $((6*7))", "Enter")
        check(again.shows("42"), "the shell answers the watcher's keys")
        again.detach()
        check(again.exit_status() == 0, "detached during the shell")
        # Chosen from the list: the shell goes on, unwatched, and is attached to again.
        third = Watcher(tmux, "third", LANGDOOR, sockets, scratch)
        check(third.shows("Watch which door (1-1, Enter for none)?"), "the list again")
        entry = next((r for r in third.text().splitlines() if "node1.sock" in r), "")
        check(re.search(r"\bshell\s+node1\.sock$", entry), f"the shell goes on unwatched: {entry!r}")
        third.send_keys("1", "Enter")
        check(third.shows("Type EXIT to return to the door....."), "attached during the shell")
        third.send_keys("echo still-here", "Enter")
        check(third.shows("still-here"), "the same shell")
        third.send_keys("exit", "Enter")
        check(third.shows(SHOWN_PROMPT), "after the shell, the door's screen")
        # Repainted after the clear, which homes the cursor on a BBS's terminal but not on
        # this emulator's: the rows may stand lower here.
        check(caller.wait_for(lambda: caller_shows(caller, PROMPT)), "after the shell, the caller's screen")

        # A silent connection and a garbled one change nothing for the watcher.
        silent = raw_connection(path)
        garbled = raw_connection(path)
        garbled.sendall(b"\x00\xff\xfe GET / HTTP/1.0\r\n")
        check(answer_of(garbled) == "-that is no watcher's greeting", "a garbled greeting is refused")
        garbled.close()
        third.send_keys("F6")
        check(wait_for(lambda: third.row(25)[65:79] == "Time Left : 45"), "the watcher works on meanwhile")
        check(wait_for(lambda: "a connection sent no greeting in 5 s; closed" in log_text(log), 20),
              "the silent connection is closed after 5 s")
        silent.settimeout(10)
        check(silent.recv(1) == b"", "and its peer sees the end")
        silent.close()

        # A watcher ended by a signal: its terminal's modes first, then the signal's end.
        third.send_keys("F7")
        check(wait_for(lambda: third.row(25)[65:79] == "Time Left : 50"), "F7 again")
        os.kill(third.program_pid(), signal.SIGTERM)
        check(third.exit_status() == 128 + signal.SIGTERM, "SIGTERM ends the watcher as SIGTERM does")
        check(restored(third.terminal_modes()), f"the modes are back after SIGTERM: {third.terminal_modes()!r}")
        check(third.shows("stopped watching " + path + " (signal 15); the door goes on"), "the watcher says so")
        third = Watcher(tmux, "fourth", LANGDOOR, path, scratch)
        check(third.shows("Time Left : 50"), "and the next attaches")

        # A watcher killed outright: the door goes on, and takes the next one.
        killed_pid = third.program_pid()
        os.kill(killed_pid, signal.SIGKILL)
        check(wait_for(lambda: log_text(log).count(" detached\n") >= 4), "the door saw the killed watcher go")
        echoed = len(caller.raw)
        caller.send(b"7")
        check(caller.wait_for(lambda: b"7" in caller.raw[echoed:]), "the caller is served on: its key echoed")
        last = Watcher(tmux, "last", LANGDOOR, path, scratch)
        check(last.shows(PROMPT + "7"), "the next watcher attaches")

        # The caller hangs up while watched: the door ends, and so does the watcher.
        caller.hang_up()
        check(last.exit_status() == 0, "the watcher ends with status 0")
        check(last.shows("the door at " + path + " has ended"), "the watcher says the door ended")
        check(restored(last.terminal_modes()), "the terminal's modes are back after the door's end")
        check(door.wait(timeout=15) == 0, "the door ended with exit code 0")
        check(not os.path.lexists(path), "the socket is gone with the door")
        text = log_text(log)
        check("End: Loss of Carrier Detected!  Returning to BBS!" in text, f"the end is logged: {text}")
        for what in ("attached", "detached", "refused: root"):
            check(f"Console: watcher root (pid " in text and what in text, f"the log tells {what}: {text}")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()


scratch_dir = tempfile.mkdtemp(prefix="ld-watch-")
tmux_server = Tmux(f"langdoor-watch-{os.getpid()}")
try:
    main(tmux_server, scratch_dir)
except Exception as error:  # a tmux call that failed, with its own words
    check(False, f"raised {error!r}")
finally:
    tmux_server.close()
    shutil.rmtree(scratch_dir, True)
exit_with_checks("watching a node: all checks passed")
