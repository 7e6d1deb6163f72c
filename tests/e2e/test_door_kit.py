"""The door kit as a door author gets it: `make install DESTDIR=...` of this build, then the
guide's example door, copied from the install, built out of the tree by each of the
guide's own build commands (pkg-config against the shared library, pkg-config against the
static one, CMake's find_package(langdoor)), and each built door run end to end by a BBS's
stdio hand-off with a scripted caller: the greeting in the caller's code page, a key, a
line, the end with its exit code, and the door's own name in its log. One run more has a
sysop: the door headless on a watch socket, its own `--watch` as the sysop's screen, which
shows the status line with the door's title, and the sysop's F7 and F9 acting. Last, the
door's own test of the test kit's guide, built by that guide's command against the
development files as the development package stages them, and by its CMake lines
(langdoor::testing) against the install, must pass."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import (SOURCE, sanitizer_flags, Caller, Tmux, Watcher, check, door_sys, exit_with_checks, stop, wait_for,  # noqa: E402
                    wait_for_socket)

LANGDOOR = os.path.abspath(sys.argv[1])
BUILD = os.path.dirname(LANGDOOR)
GUIDE = os.path.join(SOURCE, "doc", "door-kit.md")
TESTING_GUIDE = os.path.join(SOURCE, "doc", "door-kit-testing.md")
EXAMPLE = os.path.join(SOURCE, "doc", "examples", "hello")


# A door built on an instrumented kit is built with the same instruments.
SANITIZE = sanitizer_flags(BUILD)


def guide_text(guide=GUIDE):
    with open(guide, encoding="utf-8") as f:
        return f.read()


def guide_block(language):
    """The guide's fenced block of that language."""
    match = re.search(r"```" + language + r"\n(.*?)```", guide_text(), re.S)
    return match.group(1) if match else None


def guide_command(start):
    """The guide's indented command that begins with start, its continuation lines joined."""
    lines = guide_text().split("\n")
    for i, line in enumerate(lines):
        if line.startswith("    " + start):
            command = line.strip()
            while command.endswith("\\"):
                i += 1
                command = command[:-1] + lines[i].strip()
            return command
    return None


def run_tool(command, cwd, env=None, shell=False):
    result = subprocess.run(command, cwd=cwd, env=env, shell=shell, executable="/bin/bash" if shell else None,
                            capture_output=True, text=True, timeout=240)
    check(result.returncode == 0, f"{command}: exit {result.returncode}\n{result.stdout}{result.stderr}")
    return result


def needed_libraries(program):
    result = run_tool(["readelf", "-d", program], cwd=os.path.dirname(program))
    return re.findall(r"Shared library: \[([^\]]+)\]", result.stdout)


# Each door is built by one of the guide's commands; the greeting must reach its caller
# converted for the line: CP437 on a plain line, UTF-8 on a ,utf8 one.
GREETING = "Grüß dich, JOHN DOE!"
BUILDS = [
    ("pkg-config, shared", "g++ -std=c++20 -o hello hello.cpp $(pkg-config --cflags --libs", "hello",
     "liblangdoor.so.1", "stdio", GREETING.encode("cp437")),
    ("pkg-config, static", "g++ -std=c++20 -o hello hello.cpp $(pkg-config --cflags langdoor)", "hello",
     None, "stdio,utf8", GREETING.encode("utf-8")),
    ("CMake", "cmake -S . -B build", "build/hello_door", None, "stdio", GREETING.encode("cp437")),
]


def run_door(program, work, com1, greeting, env, tmux=None):
    """One caller through the door: a BBS's stdio hand-off of DOOR.SYS for JOHN DOE (45
    minutes left). With tmux the sysop watches through the door's own --watch and ends it
    with F9 at the key prompt; else the caller answers the key and the line."""
    node = tempfile.mkdtemp(prefix="node-", dir=work)
    with open(os.path.join(node, "DOOR.SYS"), "w", newline="") as f:
        f.write(door_sys())
    config = os.path.join(node, "hello.cfg")
    watch_socket = os.path.join(node, "hello.sock")
    console = f"socket:{watch_socket}" if tmux else "none"
    with open(config, "w", newline="") as f:
        f.write("\r\n".join(["GAP", node + "/", "Test BBS", "The Sysop", "0",
                             f"LANGDOOR_COM1={com1}", f"LANGDOOR_CONSOLE={console}"]) + "\r\n")
    caller_end, door_end = socket.socketpair()
    door = subprocess.Popen([program, config, "0", os.path.join(node, "DOOR.SYS")], cwd=node, env=env,
                            stdin=door_end, stdout=door_end, stderr=subprocess.PIPE)
    door_end.close()
    caller = Caller(sock=caller_end, telnet=False)
    watcher = None
    try:
        steps = [(greeting, None), (b"Press a key: ", b"y"), (b"You pressed y", None),
                 (b"What is your favourite colour? ", b"Blue\r"), (b"Blue it is. Goodbye!", None)]
        for shown, answer in steps[:2] if tmux else steps:
            if not caller.wait_for(lambda: shown in caller.raw, 30):
                check(False, f"{program} on {com1}: never showed {shown!r}; got {bytes(caller.raw)[-300:]!r}")
                return
            if answer and not tmux:
                caller.send(answer)
        greeted = caller.cell(1, 1)
        check((greeted.bg, greeted.bold) == ("blue", True), f"greeting's colour: {greeted}")
        end_line = "Hello door: JOHN DOE leaves"
        if tmux:
            check(wait_for_socket(watch_socket, 30), f"no watch socket {watch_socket}")
            watcher = Watcher(tmux, "hello-watch", program, watch_socket, node)
            shown = watcher.shows("Time Left :", 30)
            check(shown, f"the door's --watch shows no status line: {watcher.rows()[22:]}")
            if not shown:
                return
            check(watcher.row(24).startswith(" JOHN DOE") and "Hello door" in watcher.row(24),
                  f"status line: caller and title: {watcher.row(24)!r}")
            left = re.search(r"Time Left : *(\d+)", watcher.row(25))
            check(left is not None and int(left.group(1)) in (44, 45), f"time left: {watcher.row(25)!r}")
            if left:
                # A minute may pass meanwhile on a loaded machine: F7's five stand beside it.
                watcher.send_keys("F7")
                more = [f"Time Left :{int(left.group(1)) + n:3d}" for n in (5, 4)]
                check(wait_for(lambda: any(m in watcher.row(25) for m in more), 30),
                      f"F7 gave no five minutes: {watcher.row(25)!r}")
            watcher.send_keys("F9")
            end_line = "End: sysop quit (F9)"
        try:
            code = door.wait(60)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"{program} on {com1}: exit code {code}")
        log = door.stderr.read().decode("utf-8", "replace")
        for line in {"Hello door: JOHN DOE leaves", end_line}:
            check(re.search(r" hello\[\d+\] node 1: " + re.escape(line) + "\n", log) is not None,
                  f"{program}: the log lacks {line!r}:\n{log}")
        if watcher:
            check(watcher.exit_status() == 0, f"the door's --watch: exit status {watcher.exit_status()}")
    finally:
        stop(door, caller.sock)
        door.stderr.close()
        if watcher:
            watcher.close()


work = tempfile.mkdtemp(prefix="langdoor-kit-")
try:
    print("== the guide shows the example as it is")
    with open(os.path.join(EXAMPLE, "hello.cpp"), encoding="utf-8") as f:
        check(guide_block("cpp") == f.read(), "the guide's door differs from doc/examples/hello/hello.cpp")
    with open(os.path.join(EXAMPLE, "CMakeLists.txt"), encoding="utf-8") as f:
        check(guide_block("cmake") == f.read(), "the guide's CMakeLists.txt differs from the example's")

    print("== make install DESTDIR=...")
    stage = os.path.join(work, "stage")
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    run_tool(["make", "-C", SOURCE, "--no-print-directory", "-o", "compile", f"BUILD={BUILD}", "install",
              f"DESTDIR={stage}"], cwd=work, env=env)
    prefix = os.path.join(stage, "usr", "local")
    installed_example = os.path.join(prefix, "share", "doc", "liblangdoor-dev", "examples", "hello")
    tools = dict(env, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"), CXXFLAGS=SANITIZE)

    for name, start, output, shared, com1, greeting in BUILDS:
        print(f"== {name}: build, then a caller on {com1}")
        command = guide_command(start)
        check(command is not None, f"the guide has no command beginning {start!r}")
        if command is None:
            continue
        tree = os.path.join(work, re.sub(r"\W+", "-", name))
        shutil.copytree(installed_example, tree)
        command = command.replace("g++ ", f"g++ {SANITIZE} ").replace("=PREFIX", "=" + prefix)
        run_tool(command, cwd=tree, env=tools, shell=True)
        program = os.path.join(tree, output)
        if not os.path.exists(program):
            continue
        libraries = needed_libraries(program)
        kit = [lib for lib in libraries if lib.startswith("liblangdoor")]
        check(kit == ([shared] if shared else []), f"{name}: the door needs {libraries}")
        run_door(program, work, com1, greeting,
                 dict(env, LD_LIBRARY_PATH=os.path.join(prefix, "lib")) if shared else env)
        if name == "CMake" and os.path.exists(program):
            print("== CMake: a caller on stdio and a sysop on the door's --watch")
            tmux = Tmux(f"langdoor-kit-{os.getpid()}")
            try:
                run_door(program, work, com1, greeting, env, tmux)
            finally:
                tmux.close()

    print("== the test kit's guide: the door's test against the development files")
    match = re.search(r"`(c\+\+ -std=c\+\+20 -Dmain=helloDoorMain[^`]*)`", guide_text(TESTING_GUIDE))
    check(match is not None, "doc/door-kit-testing.md has no c++ command for the door's test")
    development = os.path.join(work, "development")
    run_tool(["cmake", "--install", BUILD, "--prefix", development, "--component", "development"], cwd=work)
    tree = os.path.join(work, "door-test")
    shutil.copytree(os.path.join(development, "share", "doc", "liblangdoor-dev", "examples", "hello"), tree)
    if match:
        command = " ".join(match.group(1).split()).replace("c++ ", f"c++ {SANITIZE} ", 1)
        run_tool(command, cwd=tree, env=dict(env, PKG_CONFIG_PATH=os.path.join(development, "lib", "pkgconfig")),
                 shell=True)
    # The same test by the guide's CMake lines, on langdoor::testing of make install's package.
    lines = re.search(r"```cmake\n(.*?)```", guide_text(TESTING_GUIDE), re.S)
    check(lines is not None, "doc/door-kit-testing.md has no CMake lines for the door's test")
    cmake_tree = os.path.join(work, "door-test-cmake")
    shutil.copytree(installed_example, cmake_tree)
    if lines:
        with open(os.path.join(cmake_tree, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.20)\nproject(hello_test CXX)\nset(CMAKE_CXX_STANDARD 20)\n"
                    + lines.group(1))
        run_tool(["cmake", "-S", ".", "-B", "build", f"-DCMAKE_PREFIX_PATH={prefix}"], cwd=cmake_tree, env=tools)
        run_tool(["cmake", "--build", "build"], cwd=cmake_tree, env=tools)
    for program, libraries in ((os.path.join(tree, "a.out"), os.path.join(development, "lib")),
                               (os.path.join(cmake_tree, "build", "hello_test"), None)):
        check(os.path.exists(program), f"the door's test {program} was not built")
        if os.path.exists(program):
            result = subprocess.run([program], cwd=os.path.dirname(program), capture_output=True, text=True,
                                    timeout=240, env=dict(env, LD_LIBRARY_PATH=libraries) if libraries else env)
            check(result.returncode == 0 and "[  PASSED  ]" in result.stdout and "FAILED" not in result.stdout,
                  f"the door's test {program}: exit {result.returncode}\n{result.stdout[-2000:]}"
                  f"{result.stderr[-2000:]}")
finally:
    shutil.rmtree(work, ignore_errors=True)

exit_with_checks("the guide's door builds and runs on the installed kit")
