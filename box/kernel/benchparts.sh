#!/bin/sh
# The large image whose installation bench.sh times: the folders that
# GENERATOR (tests/bench/box/benchtree, run with the folder to fill) makes,
# packed as an image builder packs them, with Debian's mkfs.cramfs
# (big-endian, as the box's kernel reads it) and mksquashfs (gzip), each
# part checked against its room and padded to it, as Add Image leaves them
# in the work folder: OUTDIR/cramfs.img and OUTDIR/squashfs.img.
# usage: benchparts.sh OUTDIR GENERATOR [ARGUMENT...]
set -eu
[ $# -ge 2 ] || { echo "usage: benchparts.sh OUTDIR GENERATOR [ARGUMENT...]" >&2; exit 2; }
out=$1
shift
cramfs_kib=1152 squashfs_kib=4992
rm -rf "$out" && mkdir -p "$out"
trap 'rm -rf "$out/tree"' EXIT
"$@" "$out/tree"
PATH=$PATH:/usr/sbin:/sbin
mkfs.cramfs -N big "$out/tree/cramfs" "$out/cramfs.img" >/dev/null
mksquashfs "$out/tree/squashfs" "$out/squashfs.img" -noappend -all-root -comp gzip -quiet >/dev/null

entries=$(find "$out/tree" -mindepth 2 | wc -l)
for part in cramfs:$cramfs_kib squashfs:$squashfs_kib; do
    name=${part%:*} room=$((${part#*:} * 1024))
    size=$(stat -c %s "$out/$name.img")
    if [ "$size" -gt "$room" ]; then
        echo "benchparts: the $name part is $size bytes, more than its room of $room" >&2
        exit 1
    fi
    echo "benchparts: $name part $size of $room bytes ($((size * 100 / room)) %)"
    truncate -s "$room" "$out/$name.img"
done
echo "benchparts: $entries entries in $out"
