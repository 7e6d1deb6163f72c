"""A set-up is read and checked before any line is wired: each start-up failure on a
listen: line (from the environment or from configuration line 8) ends the door at once,
with its message in the log, and no caller is ever waited for. A good set-up with its
wiring in the configuration listens, takes a caller and stores the choice; a set
environment variable wins over the file's line."""
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import Caller, Node, check, door_sys, exit_with_checks, free_port, wait_for_socket  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
# The exit code of a door that could not start.
NOT_STARTED = 1


def run_door(node, args, env_com1=None, config_lines=(), timeout=20):
    """Starts the door on node's configuration with config_lines after line 7; its exit
    code and log, or None when it was still running after timeout seconds."""
    if config_lines:
        with open(node.cfg, "ab") as f:
            f.write("".join(line + "\n" for line in config_lines).encode())
    env = {k: v for k, v in os.environ.items() if not k.startswith("LANGDOOR_")}
    env["LANGDOOR_CONSOLE"] = "none"
    if env_com1:
        env["LANGDOOR_COM1"] = env_com1
    door = subprocess.Popen([LANGDOOR, *args], env=env, cwd=node.dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        _, log = door.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        door.kill()
        door.communicate()
        return None, ""
    return door.returncode, log.decode("utf-8", "replace")


print("== start-up failures end at once, before any line waits for its caller")
cases = [
    # name, drop file, arguments after the program, the configuration's own lines, message
    ("configuration missing", None, ["missing.cfg"], False, "ERROR: Unable to open file 'missing.cfg'!"),
    ("bad BBS type", door_sys(), ["{cfg}"], True, "Error in configuration--invalid BBS type 'NOSUCH'!"),
    ("drop file missing", None, ["{cfg}"], True, "DOOR.SYS not found!"),
    ("bad IRQ", door_sys(), ["{cfg}", "16"], True, "ERROR: Invalid Nonstandard IRQ!"),
    ("bad setting line", door_sys(), ["{cfg}"], True, "line 9: LANGDOOR_COMX is no setting!"),
    ("bad DOOR32 handle", "2\n987\n38400\nBBS\n1\nA Caller\nac\n10\n60\n1\n1\n", ["{cfg}"], True,
     "ERROR: Socket handle 987 in"),
]
for name, drop, args, wired_in_file, message in cases:
    port = free_port()
    node = Node(bbs_type="NOSUCH" if name == "bad BBS type" else ("DOOR32" if "DOOR32" in name else "GAP"),
                drop_name="DOOR32.SYS" if "DOOR32" in name else "DOOR.SYS", drop_text=drop)
    listen = f"listen:127.0.0.1:{port},telnet"
    # COM2 for DOOR32.SYS: a COM1 of its own would leave the handle unlooked-at.
    lines = [f"LANGDOOR_COM{2 if 'DOOR32' in name else 1}={listen}"] if wired_in_file else []
    if name == "bad setting line":
        lines.append("LANGDOOR_COMX=none")
    code, log = run_door(node, [a.replace("{cfg}", node.cfg) for a in args],
                         env_com1=None if wired_in_file else listen, config_lines=lines)
    check(code == NOT_STARTED, f"{name}: ends by itself with exit code {NOT_STARTED}, got {code}")
    check(message in log, f"{name}: the log says {message!r}: {log!r}")
    check("waiting for a caller" not in log, f"{name}: no line waited for a caller: {log!r}")
    check(node.record() == node.original, f"{name}: selection file untouched")

print("== the wiring of configuration line 8 takes a caller; a set variable wins; {node}")
for name, env_wins in (("from the file", False), ("the environment's", True), ("a socket per node", False)):
    node = Node(drop_text=door_sys())
    file_port, env_port = free_port(), free_port()
    # The console's socket named for the node: door_sys() is node 1's.
    console = f"socket:{node.dir}/node{{node}}.sock" if name == "a socket per node" else "none"
    with open(node.cfg, "ab") as f:
        f.write(f"LANGDOOR_COM1=listen:127.0.0.1:{file_port},telnet\nLANGDOOR_CONSOLE={console}\n".encode())
    env = {k: v for k, v in os.environ.items() if not k.startswith("LANGDOOR_")}
    if env_wins:
        env["LANGDOOR_COM1"] = f"listen:127.0.0.1:{env_port},telnet"
    door = subprocess.Popen([LANGDOOR, node.cfg, "0", os.path.join(node.dir, "DOOR.SYS")], env=env,
                            cwd=node.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    try:
        if name == "a socket per node":
            check(wait_for_socket(os.path.join(node.dir, "node1.sock")), "{node}: the console's socket node1.sock")
        caller = Caller(env_port if env_wins else file_port, timeout=20)
        check(caller.wait_for(lambda: "Enter number" in "".join(caller.screen.display)),
              f"{name}: the caller gets the menu")
        caller.send(b"2\r")
        try:
            _, log = door.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            door.kill()
            _, log = door.communicate()
        check(door.returncode == 0, f"{name}: exit code 0, got {door.returncode}")
        check(struct.unpack_from("<h", node.record(), 38)[0] == 2, f"{name}: language 2 stored")
        waited_on = re.findall(r"COM1: waiting for a caller on 127\.0\.0\.1:(\d+)", log.decode())
        check(waited_on == [str(env_port if env_wins else file_port)], f"{name}: the port waited on: {waited_on}")
    except OSError as error:
        check(False, f"{name}: no caller could connect: {error!r}")
        door.kill()
        door.communicate()

exit_with_checks("the set-up is checked before the lines are wired")
