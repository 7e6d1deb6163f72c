"""Both doors of the tree as door authors would build them: `make install DESTDIR=...` of
this build, then one CMake project out of the tree, on find_package(langdoor) alone, that
builds the language door and the one-liners door from copies of their folders (the
include path: the install's include/ and a folder holding just the door's own) and their
own test-kit tests from copies of tests/language and tests/oneliners, on the installed
langdoor::testing and googletest. Each test program must pass every test the tree's own
build of it lists, and each door built must serve a caller end to end: the language
door's menu and a choice stored, the one-liners door's wall and a line posted."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import SOURCE, sanitizer_flags, Caller, Node, check, door_sys, exit_with_checks, free_port, start_door, stop  # noqa: E402
import wall_visits  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
BUILD = os.path.dirname(LANGDOOR)
DOORS = ("language", "oneliners")

# The door author's project: each door a library of its sources but main, its program,
# and its tests with a failure handler of the author's own, all warnings errors.
PROJECT = r"""cmake_minimum_required(VERSION 3.20)
project(kit_doors CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(langdoor 1 REQUIRED)
find_package(GTest REQUIRED)
add_compile_options(-Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror)
foreach(door language oneliners)
  file(GLOB door_sources ${door}/door/${door}/*.cpp)
  list(FILTER door_sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${door}_door STATIC ${door_sources})
  target_include_directories(${door}_door PUBLIC ${CMAKE_SOURCE_DIR}/${door}/door)
  target_link_libraries(${door}_door PUBLIC langdoor::langdoor)
  target_compile_definitions(${door}_door PUBLIC LANGDOOR_VERSION="${langdoor_VERSION}")
  add_executable(${door} ${door}/door/${door}/main.cpp)
  target_link_libraries(${door} PRIVATE ${door}_door)
  file(GLOB test_sources ${door}/tests/*.cpp)
  add_executable(${door}_tests ${test_sources} failures.cpp)
  target_link_libraries(${door}_tests PRIVATE ${door}_door langdoor::testing GTest::gtest_main)
endforeach()
"""

FAILURES = """// The test kit's failures (a wait in vain, a file it could not write) fail the test.
#include <gtest/gtest.h>

#include <langdoor/testing/failures.h>

#include <string>

namespace {

void addFailure(const std::string& message) { ADD_FAILURE() << message; }

[[maybe_unused]] const bool reported = [] {
    langdoor::testing::onFailure(addFailure);
    return true;
}();

}  // namespace
"""


# Doors built on an instrumented kit are built with the same instruments.
SANITIZE = sanitizer_flags(BUILD)


def run_tool(command, cwd, env=None):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=240)
    check(result.returncode == 0, f"{command}: exit {result.returncode}\n{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result


def listed_tests(program):
    """How many tests the tree's own build of a test program holds."""
    result = run_tool([program, "--gtest_list_tests"], cwd=BUILD)
    return sum(1 for line in result.stdout.splitlines() if line.startswith("  "))


def language_visit(program):
    """A remote caller on a telnet line chooses language 2: the door stores it and ends 0."""
    node = Node(drop_text=door_sys())
    port = free_port()
    door = start_door(program, node, f"listen:127.0.0.1:{port},telnet")
    caller = Caller(port)
    try:
        shown = caller.wait_for(lambda: "2. Deutsch" in caller.text(4), 60)
        check(shown, f"the language menu never came: {caller.text(4)!r}")
        if shown:
            caller.send(b"2\r")
        try:
            code = door.wait(60)
        except subprocess.TimeoutExpired:
            code = None
        log = door.stderr.read().decode("utf-8", "replace")
        check(code == 0, f"the language door: exit code {code}\n{log}")
        check(struct.unpack_from("<h", node.record(), 38)[0] == 2, "the language door stored no choice 2")
        check(re.search(r" langdoor\[\d+\] node 1: Start: user JOHN DOE", log) is not None,
              f"the language door's log: {log}")
    finally:
        stop(door, caller.sock)
        door.stdout.close()
        door.stderr.close()


def oneliners_visit(program, work):
    """A caller on the BBS's stdio sees the wall's line and adds one: it is on the wall."""
    wall = os.path.join(work, "wall.dat")
    with open(wall, "wb") as f:
        f.write("2027-01-02 19:45\tAnn\tWelcome to the wall".encode().ljust(511) + b"\n")
    node = wall_visits.Node(work, 1, wall)
    visit, code = wall_visits.post(program, node, "Built out of the tree")
    check(code == 0, f"the one-liners door: exit code {code}\n{visit.log.decode('utf-8', 'replace')}")
    check(b"Welcome to the wall" in visit.heard and wall_visits.POSTED in visit.heard,
          f"the one-liners door: the caller heard {bytes(visit.heard[-600:])!r}")
    lines, whole = wall_visits.wall_lines(wall)
    check(whole and len(lines) == 2 and b"\tcaller1\tBuilt out of the tree" in lines[-1],
          f"the wall after the post: {lines}")


work = tempfile.mkdtemp(prefix="langdoor-kit-doors-")
try:
    print("== make install DESTDIR=...")
    stage = os.path.join(work, "stage")
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    run_tool(["make", "-C", SOURCE, "--no-print-directory", "-o", "compile", f"BUILD={BUILD}", "install",
              f"DESTDIR={stage}"], cwd=work, env=env)
    prefix = os.path.join(stage, "usr", "local")

    print("== both doors and their tests, out of the tree, on the installed kit")
    project = os.path.join(work, "project")
    for door in DOORS:
        shutil.copytree(os.path.join(SOURCE, "src", "doors", door), os.path.join(project, door, "door", door))
        shutil.copytree(os.path.join(SOURCE, "tests", door), os.path.join(project, door, "tests"))
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write(PROJECT)
    with open(os.path.join(project, "failures.cpp"), "w") as f:
        f.write(FAILURES)
    tools = dict(env, CXXFLAGS=SANITIZE)
    out = os.path.join(project, "build")
    configured = run_tool(["cmake", "-S", project, "-B", out, f"-DCMAKE_PREFIX_PATH={prefix}"], cwd=work, env=tools)
    built = configured.returncode == 0 and run_tool(["cmake", "--build", out, "-j", "4"], cwd=work,
                                                    env=tools).returncode == 0

    for door in DOORS if built else ():
        print(f"== {door}: its tests, then a caller")
        result = subprocess.run([os.path.join(out, f"{door}_tests")], cwd=work, capture_output=True, text=True,
                                timeout=240, env=env)
        ran = re.search(r"\[==========\] (\d+) tests? from \d+ test suites? ran", result.stdout)
        wanted = listed_tests(os.path.join(BUILD, f"test_{door}"))
        check(result.returncode == 0 and "[  PASSED  ]" in result.stdout and ran is not None
              and int(ran.group(1)) == wanted and wanted > 0,
              f"{door}'s tests: exit {result.returncode}, {ran and ran.group(1)} of {wanted} ran\n"
              f"{result.stdout[-3000:]}{result.stderr[-2000:]}")
        if door == "language":
            language_visit(os.path.join(out, door))
        else:
            oneliners_visit(os.path.join(out, door), tempfile.mkdtemp(prefix="wall-", dir=work))
finally:
    shutil.rmtree(work, ignore_errors=True)

exit_with_checks("both doors build, pass their tests and serve a caller on the installed kit")
