#!/bin/sh
# Builds the box's kernel from Debian's linux-source-6.1 with our fragment
# (kernel.config) merged onto allnoconfig, into DIR: DIR/obj/vmlinux, and
# DIR/obj is the tree our modules are built against. Done once: DIR/.complete
# is written last and names the recipe (source version, fragment, this
# script); a build without it, or from another recipe, is thrown away.
# usage: kernel.sh DIR [JOBS]
set -eu
[ $# -ge 1 ] || { echo "usage: kernel.sh DIR [JOBS]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd) jobs=${2:-2}
stamp=$dir/.complete
tarball=/usr/src/linux-source-6.1.tar.xz
make="make -s ARCH=powerpc CROSS_COMPILE=powerpc-linux-gnu-"
# Through the compiler cache where there is one: a kernel built before, in
# any clone (CCACHE_BASEDIR), compiles nothing anew.
cc=powerpc-linux-gnu-gcc
! command -v ccache >/dev/null || cc="ccache $cc"

recipe="linux-source-6.1=$(dpkg-query -W -f='${Version}' linux-source-6.1)
recipe=$(cat "$here/kernel.config" "$0" | md5sum | cut -c1-12)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi
echo "kernel: building the box's kernel in $dir (about 10 minutes)"
rm -rf "$dir/src" "$dir/obj" "$stamp"
mkdir -p "$dir/src" "$dir/obj"
tar -xJf "$tarball" -C "$dir/src" --strip-components=1
$make CC="$cc" -C "$dir/src" O="$dir/obj" KCONFIG_ALLCONFIG="$here/kernel.config" allnoconfig >"$dir/build.log" 2>&1

# allnoconfig silently leaves out an option whose dependencies are missing:
# every option the fragment sets must be in the result.
missing=$(grep '^CONFIG_' "$here/kernel.config" | while read -r line; do
    grep -qx "$line" "$dir/obj/.config" || echo "$line"
done)
[ -z "$missing" ] || { echo "kernel: the configuration lacks:" $missing >&2; exit 1; }

nice -n 19 $make CC="$cc" -C "$dir/obj" -j "$jobs" vmlinux modules_prepare >>"$dir/build.log" 2>&1 ||
    { tail -n 40 "$dir/build.log" >&2; exit 1; }
printf '%s\n' "$recipe" >"$stamp"
echo "kernel: done"
