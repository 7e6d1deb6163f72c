#!/usr/bin/env bash
# Builds the Debian packages from a finished build, with the dependencies dpkg-shlibdeps
# finds and the version of the project: langdoor (the program, its manual page and the
# examples), liblangdoor1 (the door kit's shared library) and liblangdoor-dev (what a door
# author builds with: headers, static library, pkg-config and CMake files, the guide, the
# test kit).
#   usage: bash tools/build-deb.sh BUILD_DIR OUT_DIR
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR OUT_DIR" >&2
    exit 2
fi
for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol; do
    command -v "$tool" >/dev/null || { echo "make deb needs $tool (Debian package dpkg-dev)" >&2; exit 1; }
done
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$(head -n 1 "$repo/VERSION")
arch=$(dpkg --print-architecture)
maintainer=${DEB_MAINTAINER:-langdoor maintainers <langdoor@localhost>}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each package's files under debian/PACKAGE, where dpkg-shlibdeps looks for them: the
# door's are the build's default install component, the kit's its own two.
stage() {
    DESTDIR=$work/debian/$1 cmake --install "$build" --prefix /usr --strip --component "$2" >/dev/null
}
stage langdoor Unspecified
stage liblangdoor1 library
stage liblangdoor-dev development
# langdoor-try is a door author's command: the kit's development package carries it.
dev=$work/debian/liblangdoor-dev
mkdir -p "$dev/usr/bin" "$dev/usr/share/man/man1"
mv "$work/debian/langdoor/usr/bin/langdoor-try" "$dev/usr/bin/"
mv "$work/debian/langdoor/usr/share/man/man1/langdoor-try.1" "$dev/usr/share/man/man1/"
gzip -9n "$work/debian/langdoor/usr/share/man/man1/langdoor.1" "$dev/usr/share/man/man1/langdoor-try.1" \
    "$dev/usr/share/man/man3/langdoor.3"
rm -f "$work/debian/langdoor/usr/share/doc/langdoor/LICENSE"
# --strip leaves archives alone; a packaged static library goes without its debug data.
strip --strip-debug "$dev"/usr/lib/*.a

# A Debian package states its licence in doc/PACKAGE/copyright, in the machine-readable
# format (MIT is "Expat" there), instead of the tree's LICENSE.
copyright() {
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: langdoor"
    echo
    echo "Files: *"
    echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$repo/LICENSE")"
    echo "License: Expat"
    echo
    echo "License: Expat"
    # The licence's text after its title and copyright line, blank lines as " .".
    tail -n +5 "$repo/LICENSE" | sed -e 's/^$/./' -e 's/^/ /'
}
for package in langdoor liblangdoor1 liblangdoor-dev; do
    mkdir -p "$work/debian/$package/usr/share/doc/$package"
    copyright > "$work/debian/$package/usr/share/doc/$package/copyright"
done

# The packages' descriptions, and a changelog entry that carries the version: what
# dpkg-gencontrol reads to write the package's control file.
cat > "$work/debian/control" <<CONTROL
Source: langdoor
Section: comm
Priority: optional
Maintainer: $maintainer

Package: langdoor
Architecture: any
Depends: \${shlibs:Depends}
Description: BBS door in which the caller chooses a language
 A door that a bulletin-board system starts for one caller on one node. It
 reads the BBS's drop file, talks to the caller over a serial line, a socket
 or standard input and output, mirrors everything on the sysop's screen with
 a status line, and stores the language the caller chooses in a selection
 file for the BBS. See langdoor(1).

Package: liblangdoor1
Section: libs
Architecture: any
Depends: \${shlibs:Depends}
Description: BBS door kit, shared library
 The runtime of the langdoor BBS door as a library for other doors: the
 drop files of the common BBSes, the caller's serial line, socket or standard
 input and output, UTF-8 callers, the sysop's screen with its status line,
 keys and chat, and the time, inactivity and carrier limits. This package
 holds what a door built on the shared library needs to run.

Package: liblangdoor-dev
Section: libdevel
Architecture: any
Depends: liblangdoor1 (= \${binary:Version}), python3
Description: BBS door kit, development files
 The runtime of the langdoor BBS door as a library for other doors. This
 package holds what a door author builds with: the C++ headers, the static
 library, the pkg-config file and the CMake package (find_package(langdoor)),
 the manual page langdoor(3), a guide with an example door, the test kit
 (liblangdoor-testing.a, which runs a door inside its own tests on a virtual
 clock), and langdoor-try, which runs a door as a named BBS would.
CONTROL
cat > "$work/debian/changelog" <<CHANGELOG
langdoor ($version) unstable; urgency=medium

  * Built from the source tree.

 -- $maintainer  $(date -R)
CHANGELOG

cd "$work"
major=${version%%.*}
for package in langdoor liblangdoor1 liblangdoor-dev; do mkdir "debian/$package/DEBIAN"; done
# What a door linked with -llangdoor depends on, and ldconfig's run after the library's
# install or removal.
echo "liblangdoor $major liblangdoor1 (>= $version)" > debian/liblangdoor1/DEBIAN/shlibs
echo "activate-noawait ldconfig" > debian/liblangdoor1/DEBIAN/triggers
dpkg-shlibdeps -Tdebian/langdoor.substvars -edebian/langdoor/usr/bin/langdoor
dpkg-shlibdeps -Tdebian/liblangdoor1.substvars -edebian/liblangdoor1/usr/lib/liblangdoor.so.$version
touch debian/liblangdoor-dev.substvars
for package in langdoor liblangdoor1 liblangdoor-dev; do
    dpkg-gencontrol "-p$package" "-Pdebian/$package" "-Tdebian/$package.substvars"
    deb=$out/${package}_${version}_${arch}.deb
    dpkg-deb --root-owner-group --build "debian/$package" "$deb" >/dev/null
    echo "built $deb"
done
