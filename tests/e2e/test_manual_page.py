"""The manual page the build makes: the project's version in its title line, and no warning
from groff's strictest check or from man's own formatting of it."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import check, exit_with_checks, project_version  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
PAGE = os.path.join(os.path.dirname(LANGDOOR), "langdoor.1")
VERSION = project_version()

with open(PAGE, encoding="utf-8") as f:
    title = next(line for line in f if line.startswith(".TH "))
check(f'"langdoor {VERSION}"' in title, f"title line {title!r} lacks the version {VERSION}")

checks = [(["groff", "-ww", "-z", "-man", PAGE], {})]
if shutil.which("man"):
    checks.append((["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", PAGE],
                   {"LC_ALL": "C.UTF-8", "MANROFFSEQ": "", "MANWIDTH": "80"}))
for command, settings in checks:
    result = subprocess.run(command, env=dict(os.environ, **settings), capture_output=True, text=True,
                            timeout=120)
    check(result.returncode == 0, f"{command[0]}: exit code {result.returncode}")
    check(result.stderr == "", f"{command[0]} warns:\n{result.stderr}")

exit_with_checks("the manual page is clean")
