#!/bin/sh
# Makes a sample image's root file system: BusyBox with a few applets, the
# image's "mount" and an "/etc/init.d/rcS" that reports the image's start.
# usage: [BUSYBOX=FILE] mkroot.sh SRC_DIR DIR RCS_NAME [IMAGENAME]
#   RCS_NAME   what rcS calls the image when it starts
#   IMAGENAME  written to DIR/imagename when given and not empty
#   BUSYBOX    the BusyBox to take (a static one for another CPU); this
#              PC's by default
set -eu
src=$1 img=$2 name=$3 display=${4:-}
busybox=${BUSYBOX:-$(command -v busybox || echo /bin/busybox)}
. "$src/box/copylibs.sh"
mkdir -p "$img/bin" "$img/etc/init.d" "$img/dev" "$img/proc" "$img/tmp"
copy_with_libs "$busybox" "$img" /bin/busybox
for applet in sh echo cat sleep ls mkdir mknod date uname tr; do
    ln -s busybox "$img/bin/$applet"
done
cp "$src/box/images/mount" "$img/bin/mount"
sed "s|@NAME@|$name|" "$src/box/images/rcS" > "$img/etc/init.d/rcS"
chmod 755 "$img/bin/mount" "$img/etc/init.d/rcS"
if [ -n "$display" ]; then printf '%s\n' "$display" > "$img/imagename"; fi
