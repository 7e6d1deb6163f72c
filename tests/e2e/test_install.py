"""A sysop's install from the finished build: make install into a staging directory (the
door kit and its test kit too) and the installed program's --version, make uninstall, the
destinations make refuses, and the Debian packages of make deb with their contents: the
door's, and the door kit's shared library and development package."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import SOURCE, build_setting, check, exit_with_checks, project_version  # noqa: E402

LANGDOOR = os.path.abspath(sys.argv[1])
BUILD = os.path.dirname(LANGDOOR)
VERSION = project_version()

# The examples a sysop gets: the folder as committed, less the script of `make run`.
EXAMPLES = sorted(
    os.path.relpath(os.path.join(top, name), os.path.join(SOURCE, "examples"))
    for top, _, names in os.walk(os.path.join(SOURCE, "examples")) for name in names
    if name != "run-local.sh")


def build_type():
    """The build's configuration as CMake names its exported targets' file."""
    return build_setting(BUILD, "CMAKE_BUILD_TYPE").lower() or "noconfig"


def source_files(folder):
    top = os.path.join(SOURCE, folder)
    return sorted(os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names)


# The door kit's files of an install, the prefix left out: what make install puts down for
# a door author (as "dev"), the test kit among them, and the shared library alone (as "lib").
KIT_DEV = sorted(["include/langdoor/" + h for h in source_files("include/langdoor")]
                 + ["lib/liblangdoor.a", "lib/liblangdoor.so", "lib/pkgconfig/langdoor.pc",
                    "lib/liblangdoor-testing.a", "lib/pkgconfig/langdoor-testing.pc",
                    "share/doc/liblangdoor-dev/door-kit-testing.md",
                    "share/man/man3/langdoor.3", "share/doc/liblangdoor-dev/door-kit.md"]
                 + ["lib/cmake/langdoor/langdoor-" + n for n in
                    ("config.cmake", "config-version.cmake", "targets.cmake", f"targets-{build_type()}.cmake")]
                 + ["share/doc/liblangdoor-dev/examples/" + e for e in source_files("doc/examples")])
KIT_LIB = ["lib/liblangdoor.so.1", f"lib/liblangdoor.so.{VERSION}"]


def make(*args, user=None, tree=SOURCE):
    """Runs a make target of the source tree on this test's build. "-o compile" keeps make
    from bringing that build up to date: it is finished, and other tests are running it."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    return subprocess.run(["make", "-C", tree, "--no-print-directory", "-o", "compile",
                           f"BUILD={BUILD}", *args], env=env, user=user, capture_output=True,
                          text=True, timeout=240)


def files_under(top):
    return sorted(os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names)


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def installed_version(binary):
    result = subprocess.run([binary, "--version"], capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout


work = tempfile.mkdtemp(prefix="langdoor-install-")
os.chmod(work, 0o755)  # so the unprivileged user of the access case can look inside
try:
    print("== make install, make uninstall")
    stage = os.path.join(work, "stage")
    result = make("install", f"DESTDIR={stage}", "PREFIX=/opt/bbs")
    check(result.returncode == 0, f"make install: {result.returncode}\n{result.stdout}{result.stderr}")
    prefix = os.path.join(stage, "opt", "bbs")
    expected = sorted(["bin/langdoor", "bin/oneliners", "share/man/man1/langdoor.1", "share/doc/langdoor/LICENSE",
                       "bin/langdoor-try", "share/man/man1/langdoor-try.1"]
                      + [os.path.join("share/doc/langdoor/examples", e) for e in EXAMPLES] + KIT_DEV + KIT_LIB)
    check(files_under(prefix) == expected, f"installed files {files_under(prefix)}")
    for example in EXAMPLES:
        installed = os.path.join(prefix, "share/doc/langdoor/examples", example)
        check(os.path.exists(installed) and same_bytes(installed, os.path.join(SOURCE, "examples", example)),
              f"installed example {example} differs from the source's")
    if os.path.exists(os.path.join(prefix, "bin/langdoor")):
        code, out = installed_version(os.path.join(prefix, "bin/langdoor"))
        check((code, out) == (0, f"langdoor {VERSION}\n"), f"installed --version: {code} {out!r}")
    if os.path.exists(os.path.join(prefix, "bin/langdoor-try")):
        listed = subprocess.run([os.path.join(prefix, "bin/langdoor-try"), "--list"], capture_output=True,
                                text=True, timeout=60)
        check(listed.returncode == 0 and listed.stdout.startswith("synchronet "),
              f"installed langdoor-try --list: {listed.returncode} {listed.stdout!r} {listed.stderr!r}")
    # The shared library's names: the development link to the soname, the soname to the file.
    links = [(os.path.join(prefix, "lib", a), b) for a, b in
             (("liblangdoor.so", "liblangdoor.so.1"), ("liblangdoor.so.1", f"liblangdoor.so.{VERSION}"))]
    check(all(os.path.islink(a) and os.readlink(a) == b for a, b in links),
          f"library links: {[(a, os.path.islink(a) and os.readlink(a)) for a, _ in links]}")
    result = make("uninstall", f"DESTDIR={stage}", "PREFIX=/opt/bbs")
    check(result.returncode == 0, f"make uninstall: {result.returncode}\n{result.stderr}")
    check(files_under(stage) == [], f"left after make uninstall: {files_under(stage)}")

    print("== destinations make refuses")
    readonly = os.path.join(work, "readonly")
    os.mkdir(readonly, 0o555)
    os.chmod(readonly, 0o555)
    # Root may write anywhere: the access case then runs as a user who may not, on a copy
    # of the Makefile and its tools that this user can read wherever the tree lies.
    user, tree = None, SOURCE
    if os.geteuid() == 0:
        user, tree = "nobody", os.path.join(work, "tree")
        shutil.copytree(os.path.join(SOURCE, "tools"), os.path.join(tree, "tools"))
        shutil.copy(os.path.join(SOURCE, "Makefile"), tree)
    refused = [
        ([f"DESTDIR={work}/with blank"], None, SOURCE, "holds a blank"),
        (["PREFIX=opt/bbs", f"DESTDIR={work}/relative"], None, SOURCE, "no absolute directory"),
        ([f"PREFIX={readonly}/usr"], user, tree, "no write access to " + readonly),
    ]
    for args, as_user, in_tree, message in refused:
        result = make("install", *args, user=as_user, tree=in_tree)
        check(result.returncode != 0, f"make install {args} succeeded")
        check(message in result.stderr, f"make install {args}: {result.stderr!r} lacks {message!r}")
    check(not any(os.path.exists(os.path.join(work, d)) for d in ("with blank", "relative")),
          f"refused installs left {os.listdir(work)}")
    check(os.listdir(readonly) == [], f"refused install wrote {os.listdir(readonly)}")

    print("== make deb")
    tools = ["dpkg-deb", "dpkg-shlibdeps", "dpkg-gencontrol"]
    if not all(shutil.which(t) for t in tools):
        print("SKIP: the Debian tools are not installed")
    else:
        debdir = os.path.join(work, "deb")
        result = make("deb", f"DEBDIR={debdir}")
        check(result.returncode == 0, f"make deb: {result.returncode}\n{result.stdout}{result.stderr}")
        check(result.stderr == "", f"make deb warned: {result.stderr!r}")
        # Each package: what it holds (besides its copyright) and what its Depends must say.
        packages = {
            "langdoor": ({"./usr/bin/langdoor", "./usr/bin/oneliners", "./usr/share/man/man1/langdoor.1.gz"}
                         | {"./usr/share/doc/langdoor/examples/" + e for e in EXAMPLES}, "libc6 (>= "),
            "liblangdoor1": ({"./usr/" + f for f in KIT_LIB}, "libstdc++6 (>= "),
            "liblangdoor-dev": ({"./usr/" + f.replace("man3/langdoor.3", "man3/langdoor.3.gz") for f in KIT_DEV}
                                | {"./usr/bin/langdoor-try", "./usr/share/man/man1/langdoor-try.1.gz"},
                                f"liblangdoor1 (= {VERSION}), python3"),
        }
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            licence_words = f.read().split()
        licence = " ".join(licence_words[licence_words.index("Permission"):])
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              timeout=60).stdout.strip()
        built = sorted(os.listdir(debdir)) if os.path.isdir(debdir) else []
        check(built == sorted(f"{p}_{VERSION}_{arch}.deb" for p in packages), f"packages built: {built}")
        for package, (holds, depends_on) in packages.items():
            debs = glob.glob(os.path.join(debdir, f"{package}_{VERSION}_*.deb"))
            if len(debs) != 1:
                continue
            listing = subprocess.run(["dpkg-deb", "-c", debs[0]], capture_output=True, text=True, timeout=60)
            check(listing.returncode == 0, f"dpkg-deb -c: {listing.stderr}")
            listed = {line.split()[5] for line in listing.stdout.splitlines() if not line.startswith("d")}
            wanted = holds | {f"./usr/share/doc/{package}/copyright"}
            check(listed == wanted, f"{package} holds {sorted(listed)}, not {sorted(wanted)}")
            fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Version", "Depends"],
                                    capture_output=True, text=True, timeout=60)
            check(fields.returncode == 0, f"dpkg-deb -f: {fields.stderr}")
            check(f"Package: {package}\nVersion: {VERSION}\n" in fields.stdout, f"control: {fields.stdout}")
            depends = next((l for l in fields.stdout.splitlines() if l.startswith("Depends: ")), "")
            check(depends_on in depends, f"{package}: dependencies not worked out: {fields.stdout}")
            unpacked = os.path.join(work, "unpacked-" + package)
            extract = subprocess.run(["dpkg-deb", "-x", debs[0], unpacked], capture_output=True, text=True,
                                     timeout=60)
            check(extract.returncode == 0, f"dpkg-deb -x: {extract.stderr}")
            if extract.returncode != 0:
                continue
            # The licence in Debian's machine-readable form, its text the tree's.
            with open(os.path.join(unpacked, f"usr/share/doc/{package}/copyright")) as f:
                copyright_text = f.read()
            check(copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                            "copyright-format/1.0/\n"), f"{package} copyright: no Format line")
            check("\nLicense: Expat\n" in copyright_text and "the langdoor authors" in copyright_text,
                  f"{package} copyright: {copyright_text[:300]!r}")
            check(licence in " ".join(w for w in copyright_text.split() if w != "."),
                  f"{package} copyright: the licence's text differs from LICENSE")
            if package == "langdoor":
                # The door's package works on its own, with no library package beside it.
                code, out = installed_version(os.path.join(unpacked, "usr/bin/langdoor"))
                check((code, out) == (0, f"langdoor {VERSION}\n"), f"packaged --version: {code} {out!r}")
                if shutil.which("lintian"):
                    lint = subprocess.run(["lintian", "--no-tag-display-limit", debs[0]], capture_output=True,
                                          text=True, timeout=200)
                    tags = [line for line in lint.stdout.splitlines() if "copyright" in line]
                    check(tags == [], f"lintian on the copyright: {tags}")
            elif package == "liblangdoor1":
                shlibs = subprocess.run(["dpkg-deb", "-I", debs[0], "shlibs"], capture_output=True, text=True,
                                        timeout=60)
                check(shlibs.stdout == f"liblangdoor 1 liblangdoor1 (>= {VERSION})\n", f"shlibs: {shlibs.stdout!r}")
            else:
                # The pkg-config files find the headers wherever the package's files stand;
                # the test kit's library comes before the kit's, which it builds on.
                for module, header, libs in (("langdoor", "langdoor/langdoor.h", ["-llangdoor"]),
                                             ("langdoor-testing", "langdoor/testing/testing.h",
                                              ["-llangdoor-testing", "-llangdoor"])):
                    flags = subprocess.run(["pkg-config", "--cflags", "--libs", module], capture_output=True,
                                           text=True, timeout=60, env=dict(os.environ, PKG_CONFIG_PATH=os.path.join(
                                               unpacked, "usr/lib/pkgconfig")))
                    include = flags.stdout.split()[0][2:] if flags.stdout.startswith("-I") else ""
                    check(flags.returncode == 0 and os.path.isfile(os.path.join(include, header))
                          and [w for w in flags.stdout.split() if w.startswith("-l")] == libs,
                          f"the packaged {module}.pc gives {flags.stdout!r} {flags.stderr!r}")
finally:
    shutil.rmtree(work, ignore_errors=True)

exit_with_checks("all install cases passed")
