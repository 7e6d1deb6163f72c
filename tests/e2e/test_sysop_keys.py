"""The sysop at the local keyboard, under a real terminal: F6 takes five minutes, Home shows
the key help and back, F10 opens chat and ESC leaves it with the screen put back, Alt+D runs
the command interpreter and the door's screen returns, and the door still takes a number."""
import os
import shlex
import stat
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Node, Tmux, wait_for  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
SOCKET = f"langdoor-keys-{os.getpid()}"
SESSION = "keys"
failures = []


tmux = Tmux(SOCKET)


def rows():
    return tmux.rows(SESSION)


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, "\n" + "\n".join(rows()))


def keys(*names):
    tmux("send-keys", "-t", SESSION, *names)


node = Node()
marker = os.path.join(node.dir, "shell-ran")
shell = os.path.join(node.dir, "shell.sh")
with open(shell, "w") as f:
    f.write(f"#!/bin/sh\necho ran > {shlex.quote(marker)}\n")
os.chmod(shell, stat.S_IRWXU)
exit_file = os.path.join(node.dir, "exit-code")
command = (f"cd {shlex.quote(node.dir)} && COMSPEC={shlex.quote(shell)} LANGDOOR_COM1=none "
           f"{shlex.quote(LANGDOOR)} langdoor.cfg /L; echo $? > {shlex.quote(exit_file)}; "
           "sleep 30")
try:
    tmux("new-session", "-d", "-s", SESSION, "-x", "80", "-y", "25", "sh", "-c", command)
    check(wait_for(lambda: any("Please enter your name" in r for r in rows())), "name asked")
    keys("Sysop Tester", "Enter")
    check(wait_for(lambda: "Enter number for Language selection" in rows()[10]), "prompt")
    check(rows()[24][65:79] == "Time Left : 60", "sixty minutes at the start")

    keys("F6")
    check(wait_for(lambda: rows()[24][65:79] == "Time Left : 55"), "F6 takes five minutes")
    keys("F7")
    check(wait_for(lambda: rows()[24][65:79] == "Time Left : 60"), "F7 gives five minutes")

    keys("Home")
    check(wait_for(lambda: rows()[23][1:20] == "[F6] Take 5 Minutes"), "Home shows the help")
    check(rows()[24][29:44] == "[F10] Chat Mode", "help names the chat key")
    keys("Home")
    check(wait_for(lambda: rows()[23][1:13] == "Sysop Tester"), "Home again: the caller")

    keys("F10")
    check(wait_for(lambda: "[ Chat Mode ]" in rows()[10]), "F10 opens split chat")
    check(rows()[10].startswith("═" * 32), "divider of double lines")
    keys("hello there")
    check(wait_for(lambda: rows()[0].startswith("hello there")), "sysop types in the top pane")
    keys("Escape")
    check(wait_for(lambda: "Enter number for Language selection" in rows()[10]),
          "ESC puts the door's screen back")
    check("LANGUAGES" in rows()[0], "title back after chat")

    keys("M-d")
    check(wait_for(lambda: os.path.exists(marker)), "Alt+D ran the command interpreter")
    check(wait_for(lambda: "Enter number for Language selection" in rows()[10]),
          "screen back after the shell")
    check(wait_for(lambda: rows()[23][1:13] == "Sysop Tester"), "status line back after the shell")

    keys("4", "Enter")
    check(wait_for(lambda: os.path.exists(exit_file) and open(exit_file).read().strip()),
          "door ended after the choice")
    code = open(exit_file).read().strip() if os.path.exists(exit_file) else "?"
    check(code == "0", f"exit code {code}")
    check(struct.unpack_from("<h", node.record(), 38)[0] == 4, "language 4 stored")
    check(rows()[23].strip() == "" and rows()[24].strip() == "", "status rows blank at the end")
except Exception as error:  # a tmux call that failed, with its own words
    failures.append(str(error))
    print("FAIL:", error)
finally:
    tmux.close()

sys.exit(1 if failures else 0)
