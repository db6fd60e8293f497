#!/bin/sh
# make bench: power-ups of an emulated box, timed against the floor (see
# box/boxbench.cpp), the installer's unpack of a large image with and
# without its progress on the screens (box/progressbench.cpp), and the
# stripped sizes of the deliverables. Never run by ctest.
# usage: boxbench.sh SRC BUILD [RUNS]
set -eu
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd) runs=${3:-25}
box=$build/benchbox
sh "$src/box/assemble.sh" "$src" "$build" "$box"
root=$box/root
# The floor needs no library beyond the ones pickstart brought along.
cp "$build/bin/picture_floor" "$root/bin/picture_floor"
skin=/var/tuxbox/config/enigma/boot/blank.skin
sh "$src/box/boxconfig.sh" "$root/var/tuxbox/config/enigma/pickstart.conf" "" 30
nice -n 0 "$build/bin/boxbench" "$root" "$box/medium" "$runs" "$skin" "${skin%.skin}.png"

# The installer's unpack of a large image, alone and with its progress on
# the screens: 64 MiB of file data, half random (stored as it is), half text
# (compressed), in 32 files, made with Debian's tools.
parts=$box/unpack-parts
rm -rf "$parts"
mkdir -p "$parts/cram/etc/init.d" "$parts/squash/data"
printf '#!/bin/sh\necho big\n' >"$parts/cram/etc/init.d/rcS"
i=0
while [ $i -lt 16 ]; do
    head -c 2097152 /dev/urandom >"$parts/squash/data/random$i"
    seq $((i * 300000)) $(((i + 1) * 300000)) | head -c 2097152 >"$parts/squash/data/text$i"
    i=$((i + 1))
done
mkfs.cramfs "$parts/cram" "$parts/cramfs.img" >/dev/null
mksquashfs "$parts/squash" "$parts/squashfs.img" -noappend -quiet -comp gzip >/dev/null
nice -n 0 "$build/bin/progressbench" "$root" "$parts/cramfs.img" "$parts/squashfs.img" "$runs"
rm -rf "$parts/cram" "$parts/squash"

echo "Stripped sizes:"
for f in "$build/bin/pickstart" "$build/lib/kestrix.so"; do
    if [ -f "$f" ]; then
        strip -o "$box/stripped" "$f"
        printf '  %-40s %s bytes\n' "${f##*/}" "$(stat -c %s "$box/stripped")"
    else
        printf '  %-40s not built\n' "${f##*/}"
    fi
done
