#!/bin/sh
# make bench: power-ups of an emulated box, timed against the floor (see
# box/boxbench.cpp), and the stripped sizes of the deliverables. Never run
# by ctest. usage: boxbench.sh SRC BUILD [RUNS]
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

echo "Stripped sizes:"
for f in "$build/bin/pickstart" "$build/lib/kestrix.so"; do
    if [ -f "$f" ]; then
        strip -o "$box/stripped" "$f"
        printf '  %-40s %s bytes\n' "${f##*/}" "$(stat -c %s "$box/stripped")"
    else
        printf '  %-40s not built\n' "${f##*/}"
    fi
done
