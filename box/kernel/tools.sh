#!/bin/sh
# Cross-builds the installer's two unpacking tools for the box (32-bit
# big-endian PowerPC) from Debian's source of the versions this PC has
# installed, against the PowerPC sysroot (SYSROOT, scripts/ppc-sysroot.sh):
# DIR/unsquashfs (squashfs-tools, with every compressor the sysroot has) and
# DIR/fsck.cramfs (util-linux configured with nothing but cramfs). Both load
# their libraries from the sysroot. Done once: DIR/.complete is written last
# and names the recipe; anything else is built anew.
# usage: tools.sh DIR SYSROOT [JOBS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: tools.sh DIR SYSROOT [JOBS]" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd) sysroot=$(cd "$2" && pwd) jobs=${3:-2}
stamp=$dir/.complete
host=powerpc-linux-gnu

recipe="$(dpkg-query -W -f='${source:Package}=${source:Version}\n' squashfs-tools util-linux | sort -u)
sysroot=$(md5sum <"$sysroot/.complete" | cut -c1-12)
recipe=$(md5sum <"$0" | cut -c1-12)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi
echo "tools: building unsquashfs and fsck.cramfs for the box in $dir"
rm -rf "$dir" && mkdir -p "$dir/src"
log=$dir/build.log
: >"$log"
fail() { tail -n 30 "$log" >&2; exit 1; }

# apt-get source needs the archive's source lists: the binary ones with deb-src.
sh "$here/debsrc.sh" squashfs-tools
# The installed version, or the newest the archive serves when it has moved on.
for want in $(echo "$recipe" | grep -v '^sysroot=\|^recipe='); do
    (cd "$dir/src" && { apt-get source -qq "$want" || apt-get source -qq "${want%%=*}"; }) >>"$log" 2>&1 || fail
done

cflags="-O2 -I$sysroot/usr/include"
# Through the compiler cache where there is one.
cc=$host-gcc
! command -v ccache >/dev/null || cc="ccache $cc"
ldflags="-L$sysroot/usr/lib -L$sysroot/lib -Wl,-rpath-link,$sysroot/usr/lib:$sysroot/lib"

# squashfs-tools: its Makefile takes the compressors as switches; the
# extended attributes are left out (the images carry none we keep).
squashfs=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'squashfs-tools*')
nice make -C "$squashfs/squashfs-tools" -j "$jobs" unsquashfs CC="$cc" XZ_SUPPORT=1 LZO_SUPPORT=1 \
    LZ4_SUPPORT=1 ZSTD_SUPPORT=1 XATTR_SUPPORT=0 EXTRA_CFLAGS="-I$sysroot/usr/include" \
    LDFLAGS="$ldflags" >>"$log" 2>&1 || fail
cp "$squashfs/squashfs-tools/unsquashfs" "$dir/unsquashfs"

# util-linux: every program off but cramfs's. Debian's patches leave the
# autotools' inputs newer than their outputs: the generated files are used
# as they are.
utils=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'util-linux*')
(
    cd "$utils"
    ./configure --host=$host --disable-all-programs --enable-cramfs --disable-nls \
        --disable-bash-completion --disable-makeinstall-chown --without-systemd --without-udev \
        --without-python --without-ncurses --without-ncursesw --without-tinfo --without-readline \
        --without-libmagic --without-cap-ng --without-btrfs CC="$cc" CFLAGS="$cflags" LDFLAGS="$ldflags" &&
        nice make -j "$jobs" fsck.cramfs ACLOCAL=true AUTOCONF=true AUTOMAKE=true AUTOHEADER=true
) >>"$log" 2>&1 || fail
cp "$utils/fsck.cramfs" "$dir/fsck.cramfs"

$host-strip "$dir/unsquashfs" "$dir/fsck.cramfs"
rm -rf "$dir/src"
printf '%s\n' "$recipe" >"$stamp"
echo "tools: done"
