#!/bin/sh
# The release archive: what "make install" lays out from BUILD_DIR at the
# box's paths, with install.sh at its top for a running box.
# usage: mkdist.sh SRC_DIR BUILD_DIR OUT.tar.gz
set -eu
src=$1 build=$2
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix / --strip >/dev/null
cp "$src/dist/install.sh" "$stage/install.sh"
chmod 755 "$stage/install.sh"
# The top entries by name, never ".": unpacking must not change the mode of
# the folder it is unpacked into (on a box that may be "/"); and no folder
# mode of the build machine's umask either.
cd "$stage"
tar --owner=0 --group=0 --numeric-owner --sort=name --mode=u+rwX,go+rX,go-w -czf "$out" -- *
