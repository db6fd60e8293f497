#!/bin/sh
# Assembling a box: relative paths work, a box is assembled afresh over the
# one before, and a BOXDIR that is no box this script made is never removed.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
CONSOLE=""
work=$BUILD/boxtests/assemble
rm -rf "$work"
mkdir -p "$work"
assemble() { sh "$SRC/box/assemble.sh" "$@" >/dev/null 2>&1; }

# Relative source, build and box, from the build's parent folder.
parent=$(dirname "$BUILD")
rel_src=$(realpath --relative-to="$parent" "$SRC")
rel_build=$(realpath --relative-to="$parent" "$BUILD")
rel_box=$(realpath --relative-to="$parent" "$work/box")
in_parent() { (cd "$parent" && assemble "$rel_src" "$rel_build" "$rel_box"); }
check "a box is assembled from relative paths" in_parent
check "... with its root and medium" [ -x "$work/box/root/bin/busybox" -a -d "$work/box/medium/fwpro" ]
touch "$work/box/root/left-over"
check "a box is assembled again over the one before" in_parent
check "... afresh" [ ! -e "$work/box/root/left-over" -a -x "$work/box/root/bin/pickstart" ]

# Folders and files that are no box stay as they were.
mkdir -p "$work/notbox/sub" && echo keep >"$work/notbox/sub/file"
echo keep >"$work/afile"
ln -s notbox "$work/alink"
refused() { # boxdir what-must-stay
    ! assemble "$SRC" "$BUILD" "$1" && [ "$(cat "$2")" = keep ]
}
check "a folder with files but no box is refused and kept" refused "$work/notbox" "$work/notbox/sub/file"
check "a file is refused and kept" refused "$work/afile" "$work/afile"
check "a link is refused, and what it leads to kept" refused "$work/alink" "$work/notbox/sub/file"
check "... the link too" [ -L "$work/alink" ]
check "the refusal says why" sh -c "sh '$SRC/box/assemble.sh' '$SRC' '$BUILD' '$work/notbox' 2>&1 |
    grep -q 'no box made by this script'"
rm -rf "$work"
finish
