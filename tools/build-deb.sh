#!/usr/bin/env bash
# Builds the Debian package from a finished build: the program, its manual page and the
# examples, with the dependencies dpkg-shlibdeps finds and the version of the project.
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
root=$work/debian/langdoor  # where dpkg-shlibdeps looks for a package's files
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null
# langdoor-try is a door author's command: the kit's development package carries it.
rm -f "$root/usr/bin/langdoor-try" "$root/usr/share/man/man1/langdoor-try.1"
gzip -9n "$root/usr/share/man/man1/langdoor.1"

# A Debian package states its licence in doc/PACKAGE/copyright, in the machine-readable
# format (MIT is "Expat" there), instead of the tree's LICENSE.
doc=$root/usr/share/doc/langdoor
rm -f "$doc/LICENSE"
{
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
} > "$doc/copyright"

# The package's description, and a changelog entry that carries the version: what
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
CONTROL
cat > "$work/debian/changelog" <<CHANGELOG
langdoor ($version) unstable; urgency=medium

  * Built from the source tree.

 -- $maintainer  $(date -R)
CHANGELOG

cd "$work"
mkdir debian/langdoor/DEBIAN
dpkg-shlibdeps -Tdebian/substvars -edebian/langdoor/usr/bin/langdoor
dpkg-gencontrol -plangdoor -Pdebian/langdoor -Tdebian/substvars
deb=$out/langdoor_${version}_${arch}.deb
dpkg-deb --root-owner-group --build debian/langdoor "$deb" >/dev/null
echo "built $deb"
