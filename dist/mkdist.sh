#!/bin/sh
# The release archive: what "make install" lays out from BUILD_DIR at the
# box's paths, with install.sh at its top for a running box.
# usage: mkdist.sh SRC_DIR BUILD_DIR OUT.tar.gz
set -eu
src=$1 build=$2 out=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix / --strip >/dev/null
cp "$src/dist/install.sh" "$stage/install.sh"
chmod 755 "$stage/install.sh"
tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name -czf "$out" .
