#!/bin/sh
# Cross-builds BusyBox for the box (32-bit big-endian PowerPC, static, so
# that it also serves the sample images' roots) from Debian's source of the
# version this PC has installed, into DIR/busybox. Done once: DIR/.complete
# is written last and names the recipe; anything else is built anew.
# usage: busybox.sh DIR [JOBS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: busybox.sh DIR [JOBS]" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd) jobs=${2:-2}
stamp=$dir/.complete
host=powerpc-linux-gnu

recipe="$(dpkg-query -W -f='${source:Package}=${source:Version}' busybox)
recipe=$(md5sum <"$0" | cut -c1-12)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi
echo "busybox: building BusyBox for the box in $dir"
rm -rf "$dir" && mkdir -p "$dir/src"

# apt-get source needs the archive's source lists: the binary ones with deb-src.
sh "$here/debsrc.sh" busybox
# The installed version, or the newest the archive serves when it has moved on.
(cd "$dir/src" && { apt-get source -qq "${recipe%%
*}" || apt-get source -qq busybox; }) >"$dir/build.log" 2>&1 ||
    { tail -n 20 "$dir/build.log" >&2; exit 1; }
tree=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)

# The default selection, linked statically, cross-compiled.
make -C "$tree" -s defconfig >>"$dir/build.log" 2>&1
sed -i -e 's/^# CONFIG_STATIC is not set/CONFIG_STATIC=y/' \
    -e "s/^CONFIG_CROSS_COMPILER_PREFIX=.*/CONFIG_CROSS_COMPILER_PREFIX=\"$host-\"/" "$tree/.config"
# Applets that need what the static C library or the box lacks.
for off in TC FEATURE_HAVE_RPC FEATURE_INETD_RPC; do
    sed -i "s/^CONFIG_$off=y/# CONFIG_$off is not set/" "$tree/.config"
done
yes '' | make -C "$tree" oldconfig >>"$dir/build.log" 2>&1
# Through the compiler cache where there is one.
cc=$host-gcc
! command -v ccache >/dev/null || cc="ccache $cc"
nice -n 19 make -C "$tree" -j "$jobs" CC="$cc" busybox >>"$dir/build.log" 2>&1 ||
    { tail -n 30 "$dir/build.log" >&2; exit 1; }
cp "$tree/busybox" "$dir/busybox"
$host-strip "$dir/busybox"
rm -rf "$dir/src"
printf '%s\n' "$recipe" >"$stamp"
echo "busybox: done"
