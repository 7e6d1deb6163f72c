"""The manual pages the build makes: the project's version in each title line, and no
warning from groff's strictest check or from man's own formatting of them."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import check, exit_with_checks, project_version  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
VERSION = project_version()

# The door's page and that of langdoor-try, both made by the build beside the program.
for name in ("langdoor.1", "langdoor-try.1"):
    page = os.path.join(os.path.dirname(LANGDOOR), name)
    with open(page, encoding="utf-8") as f:
        title = next(line for line in f if line.startswith(".TH "))
    check(f'"langdoor {VERSION}"' in title, f"{name}: title line {title!r} lacks the version {VERSION}")

    checks = [(["groff", "-ww", "-z", "-man", page], {})]
    if shutil.which("man"):
        checks.append((["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                       {"LC_ALL": "C.UTF-8", "MANROFFSEQ": "", "MANWIDTH": "80"}))
    for command, settings in checks:
        result = subprocess.run(command, env=dict(os.environ, **settings), capture_output=True, text=True,
                                timeout=120)
        check(result.returncode == 0, f"{name}: {command[0]}: exit code {result.returncode}")
        check(result.stderr == "", f"{name}: {command[0]} warns:\n{result.stderr}")

exit_with_checks("the manual pages are clean")
