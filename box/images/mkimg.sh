#!/bin/sh
# Builds a firmware image file (".IMG") for the emulated box: a sample root
# (see mkroot.sh) cut in two, its start-up files and "imagename" packed with
# mkfs.cramfs into the first part (1152 KiB at offset 0), its programs and
# libraries with mksquashfs into the second (4992 KiB at offset 1152 KiB).
# The installer unpacks both parts into one directory.
# usage: [BUSYBOX=FILE] [CRAMFS_ORDER=big|little] [SQUASHFS_COMP=C] mkimg.sh SRC_DIR OUT.IMG RCS_NAME [IMAGENAME]
#   BUSYBOX        passed on to mkroot.sh
#   CRAMFS_ORDER   the cramfs part's byte order (a big-endian box's kernel
#                  reads only big-endian ones); this PC's by default
#   SQUASHFS_COMP  the squashfs part's compressor (mksquashfs -comp); xz by
#                  default
set -eu
src=$1 out=$2 name=$3 display=${4:-}
cramfs_kib=1152 squashfs_kib=4992
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sh "$src/box/images/mkroot.sh" "$src" "$work/root" "$name" "$display"
mkdir -p "$work/cram" "$work/squash"
for entry in "$work/root"/* "$work/root"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    case ${entry##*/} in
    bin | lib | lib64 | usr) mv "$entry" "$work/squash/" ;;
    *) mv "$entry" "$work/cram/" ;;
    esac
done
mkfs.cramfs ${CRAMFS_ORDER:+-N "$CRAMFS_ORDER"} "$work/cram" "$work/cramfs.img" >/dev/null
mksquashfs "$work/squash" "$work/squashfs.img" -noappend -all-root -comp "${SQUASHFS_COMP:-xz}" -quiet >/dev/null

fits() { # file kib
    size=$(stat -c %s "$1")
    if [ "$size" -gt $(($2 * 1024)) ]; then
        echo "mkimg: ${1##*/} is $size bytes, more than its part of $2 KiB" >&2
        exit 1
    fi
}
fits "$work/cramfs.img" $cramfs_kib
fits "$work/squashfs.img" $squashfs_kib
truncate -s ${cramfs_kib}K "$work/cramfs.img"
truncate -s ${squashfs_kib}K "$work/squashfs.img"
cat "$work/cramfs.img" "$work/squashfs.img" > "$out"
