"""The README's launch recipes, taken from README.md itself, run as pasted into a fresh
install: `make install DESTDIR=...` of this build, the examples' configurations copied into
each BBS's door directory as the README says, a selection file of 256 zero bytes made for
the node, the drop file as that BBS writes it, and the BBS's codes filled in as the BBS
fills them. Each recipe must show the caller the menu, store the choice and end with exit
code 0, and fit a BBS's command field of 100 characters as typed."""
import os
import re
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import SOURCE, Caller, check, exit_with_checks, free_port  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
BUILD = os.path.dirname(LANGDOOR)
README = os.path.join(SOURCE, "README.md")
COMMAND_FIELD = 100  # what a BBS keeps of an external program's command line
PROMPT = "Enter number for Language selection"


def recipes_of_readme():
    """(heading, kind, lines) of every recipe in the README's launch recipes: an indented
    block that starts a command line, or an ENiGMA menu entry."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Launch recipes\n", 1)[1].split("\n## ", 1)[0]
    found, heading, lines, i = [], None, section.split("\n"), 0
    while i < len(lines):
        if lines[i].startswith("### "):
            heading = lines[i][4:]
        match = re.match(r"( {4,})\S", lines[i])
        if heading and match:
            indent, block = match.group(1), []
            while i < len(lines) and lines[i].startswith(indent):
                block.append(lines[i][len(indent):])
                i += 1
            if block[0].startswith("dropFileType:"):
                found.append((heading, "enigma", block))
            elif re.match(r"(/usr/bin/env |/usr/bin/langdoor |LANGDOOR_\w+=\S+ /usr/bin/langdoor )", block[0]):
                found.append((heading, "command", block))
            continue
        i += 1
    return found


def install(work):
    """make install DESTDIR=work/stage from this build; the staged prefix."""
    stage = os.path.join(work, "stage")
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    result = subprocess.run(["make", "-C", SOURCE, "--no-print-directory", "-o", "compile", f"BUILD={BUILD}",
                             "install", f"DESTDIR={stage}"], env=env, capture_output=True, text=True, timeout=240)
    check(result.returncode == 0, f"make install: {result.returncode}\n{result.stdout}{result.stderr}")
    return os.path.join(stage, "usr", "local")


# What each recipe of a BBS's section needs, in the README's order: the examples' folder,
# the door's directory and the node's as the README names them, the drop file (its example
# and the name the BBS writes), how the caller reaches the door, and the BBS's codes.
SCENARIOS = {
    "Synchronet": [
        ("synchronet", "/sbbs/xtrn/langdoor/", "/sbbs/node1/", "DOOR.SYS", "DOOR.SYS", "stdio"),
        ("synchronet", "/sbbs/xtrn/langdoor/", "/sbbs/node1/", "DOOR.SYS", "DOOR.SYS", "fd"),
        ("synchronet", "/sbbs/xtrn/langdoor/", "/sbbs/node1/", "DOOR32.SYS", "DOOR32.SYS", "handle 14"),
    ],
    "ENiGMA": [
        ("enigma", "/enigma/doors/langdoor/", "/enigma/drop/node1/", "DORINFO1.DEF", "DORINFO1.DEF", "tcp"),
        ("enigma", "/enigma/doors/langdoor/", "/enigma/drop/node1/", "DOOR.SYS", "DOOR.SYS", "stdio"),
    ],
    "Mystic": [
        ("door32", "/bbs/doors/langdoor/", "/bbs/node2/", "DOOR32.SYS", "DOOR32.SYS", "handle 7"),
    ],
    "WWIV": [
        ("wwiv", "/wwiv/doors/langdoor/", "/wwiv/e/1/temp/", "chain.txt", "chain.txt", "fd telnet"),
        ("wwiv", "/wwiv/doors/langdoor/", "/wwiv/e/1/temp/", "door32.sys", "door32.sys", "handle 4 telnet"),
    ],
    "A DOS-style": [
        ("dos-style", "/srv/dosbbs/DOORS/LANGDOOR/", "/srv/dosbbs/BBS/NODE1/", "DOOR.SYS", "DOOR.SYS", "listen"),
    ],
}
# The README's absolute names, and where this test's scratch stands for them.
ROOTS = ["/sbbs", "/enigma", "/bbs", "/wwiv", "/srv/dosbbs", "/run/langdoor"]


class Install:
    def __init__(self, work, prefix):
        self.work, self.prefix = work, prefix

    def host(self, text):
        """A README name (or a text of them) as it stands in this test's scratch."""
        text = text.replace("/usr/bin/langdoor", os.path.join(self.prefix, "bin", "langdoor"))
        text = text.replace("/usr/share/doc/langdoor/", os.path.join(self.prefix, "share", "doc", "langdoor") + "/")
        for root in ROOTS:
            text = re.sub(r"(?<![\w/])" + re.escape(root) + r"(?![\w.-])", os.path.join(self.work, "root") + root, text)
        return text

    def set_up(self, folder, door_dir, node_dir, drop_example, drop_name):
        """The door's directory as the README's set-up makes it, and the node's: the drop
        file and a selection file of 256 zero bytes. Gives the drop file's and the
        selection file's host names."""
        examples = self.host("/usr/share/doc/langdoor/examples/")
        door, node = self.host(door_dir), self.host(node_dir)
        os.makedirs(door, exist_ok=True)
        os.makedirs(node, exist_ok=True)
        for name in os.listdir(os.path.join(examples, folder)):
            if name.lower().endswith(".cfg"):
                with open(os.path.join(examples, folder, name), "rb") as f:
                    config = f.read()
                # The sysop's install stands where the configuration names it.
                with open(os.path.join(door, name), "wb") as f:
                    f.write(self.host(config.decode("latin-1")).encode("latin-1"))
        languages = "LANGUAGE.TXT" if folder == "dos-style" else "languages.txt"
        shutil.copy(os.path.join(examples, "languages.txt"), os.path.join(door, languages))
        drop = os.path.join(node, drop_name)
        shutil.copy(os.path.join(examples, folder, drop_example), drop)
        selection = os.path.join(node, "SELECT.DAT" if folder == "dos-style" else "selection.dat")
        with open(selection, "wb") as f:
            f.write(bytes(256))
        return drop, selection


def fill_codes(text, codes):
    for code, value in codes.items():
        text = text.replace(code, value)
    return text


def enigma_command(block):
    """cmd, args and cwd of an ENiGMA menu entry."""
    fields = dict(line.split(": ", 1) for line in block)
    args = re.findall(r'"([^"]*)"', fields["args"])
    return [fields["cmd"], *args], fields["cwd"]


def run_recipe(inst, heading, kind, block, scenario):
    folder, door_dir, node_dir, drop_example, drop_name, line = scenario
    name = f"{heading}: {block[0][:60]}"
    drop, selection = inst.set_up(folder, door_dir, node_dir, drop_example, drop_name)
    caller_end, door_end = socket.socketpair()
    door_end.set_inheritable(True)
    popen = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL}
    codes = {"%F": drop, "%C": drop, "%E": drop, "{dropFilePath}": drop, "NODE-DIRECTORY": inst.host(node_dir),
             "%H": str(door_end.fileno())}
    server = port = None
    if line == "stdio":
        popen = {"stdin": door_end, "stdout": door_end}
    elif line.startswith("fd"):
        popen["pass_fds"] = (door_end.fileno(),)
    elif line.startswith("handle "):
        handle, inherited = int(line.split()[1]), door_end.fileno()
        popen.update(preexec_fn=lambda: os.dup2(inherited, handle), close_fds=False)
    elif line == "tcp":
        server = socket.create_server(("127.0.0.1", 0))
        codes["{srvPort}"] = str(server.getsockname()[1])
    else:
        port = free_port()
        codes["2323"] = str(port)
    if kind == "enigma":
        argv, cwd = enigma_command(block)
        argv = [inst.host(fill_codes(a, codes)) for a in argv]
        cwd = inst.host(cwd)
        typed = " ".join(enigma_command(block)[0])
    else:
        typed = block[0]
        argv = shlex.split(inst.host(fill_codes(typed, codes)))
        cwd = inst.host(door_dir) if folder in ("synchronet", "door32") else inst.work
    # As typed, with the package's path and with make install's.
    for path in ("/usr/bin/langdoor", "/usr/local/bin/langdoor"):
        length = len(typed.replace("/usr/bin/langdoor", path))
        check(length <= COMMAND_FIELD, f"{name}: {length} characters as typed with {path}, over {COMMAND_FIELD}")
    env = {k: v for k, v in os.environ.items() if not k.startswith("LANGDOOR_")}
    while argv and re.match(r"LANGDOOR_\w+=", argv[0]):  # a BBS's shell takes these
        key, value = argv.pop(0).split("=", 1)
        env[key] = value
    door = subprocess.Popen(argv, cwd=cwd, env=env, stderr=subprocess.PIPE, start_new_session=True, **popen)
    door_end.close()
    try:
        if server is not None:
            server.settimeout(20)
            caller_end.close()
            caller_end, _ = server.accept()
        if port is not None:
            caller_end.close()
            caller = Caller(port, timeout=20)
        else:
            caller = Caller(sock=caller_end, telnet="telnet" in line)
        shown = caller.wait_for(lambda: any(PROMPT in caller.text(r) for r in range(1, 26)), timeout=20)
        check(shown, f"{name}: the menu and its prompt at the caller: {caller.raw[-300:]!r}")
        check(any("1. English" in caller.text(r) for r in range(1, 26)), f"{name}: the list at the caller")
        caller.send(b"3\r")
        deadline = time.time() + 20
        while door.poll() is None and time.time() < deadline:
            caller.pump(0.02)
    finally:
        if server is not None:
            server.close()
        if door.poll() is None:
            door.kill()
        _, log = door.communicate(timeout=30)
    check(door.returncode == 0, f"{name}: exit code {door.returncode}; log {log.decode('utf-8', 'replace')!r}")
    with open(selection, "rb") as f:
        record = f.read()
    check(len(record) == 256 and struct.unpack_from("<h", record, 38)[0] == 3,
          f"{name}: language 3 stored in the node's selection file, got {record[36:42]!r}")


work = tempfile.mkdtemp(prefix="langdoor-recipes-")
try:
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    check("/usr/local/bin/langdoor" in readme and "/usr/local/share/doc/langdoor/examples/" in readme,
          "the README names what make install installs")
    check("head -c 256 /dev/zero >" in readme, "the README says how to make a node's selection file")
    inst = Install(work, install(work))
    recipes = recipes_of_readme()
    for key, scenarios in SCENARIOS.items():
        mine = [r for r in recipes if r[0].startswith(key)]
        check(len(mine) == len(scenarios), f"{key}: {len(mine)} recipes in the README, {len(scenarios)} known here")
        for (heading, kind, block), scenario in zip(mine, scenarios):
            print("==", heading, "|", block[0], flush=True)
            try:
                run_recipe(inst, heading, kind, block, scenario)
            except Exception as error:  # a recipe that breaks is a failure, not a crash of the run
                check(False, f"{heading}: {block[0]} raised {error!r}")
    check(len(recipes) == sum(len(s) for s in SCENARIOS.values()), f"recipes of the README: {len(recipes)}")
finally:
    shutil.rmtree(work, ignore_errors=True)

exit_with_checks("every README recipe runs as pasted")
