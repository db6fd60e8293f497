#!/bin/sh
# Installs what building, testing and the emulated box need, and nothing
# that is already there. Safe to run again and again.
# The box's BusyBox is Debian's regular build, not the static one: its shell
# runs the tools it finds in PATH, so the box's own "mount" is used.
# gettext: msgfmt builds the GUI host's message catalogue.
# liblzma-dev, liblzo2-dev, liblz4-dev, libzstd-dev: the plug-in unpacks the
# tables of an image file's squashfs part with them (and zlib); only zlib is
# linked, the others' headers give the types of what is opened at need.
# dosfstools: a FAT medium for the tests of what a medium can hold.
# valgrind: make bench counts the installer's unpack in instructions.
# ccache: every build tree compiles through it (the Makefile's LAUNCHER).
# Packages named as arguments are wanted as well (the cross build's tools).
set -e
need="g++ cmake make pkg-config ccache libsigc++-3.0-dev libfreetype-dev libpng-dev zlib1g-dev \
libgtest-dev libgmock-dev libbenchmark-dev liblzma-dev liblzo2-dev liblz4-dev libzstd-dev busybox \
fonts-dejavu-core squashfs-tools util-linux util-linux-extra gettext strace valgrind clang libclang-rt-14-dev llvm \
dosfstools $*"
missing=""
for p in $need; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 $missing
