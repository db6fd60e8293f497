#!/bin/sh
# Makes sure "apt-get source" can fetch SOURCE_PACKAGE: when it cannot, the
# archive's binary source lists are added again as deb-src and the lists
# are read anew.
# usage: debsrc.sh SOURCE_PACKAGE
set -eu
[ $# -eq 1 ] || { echo "usage: debsrc.sh SOURCE_PACKAGE" >&2; exit 2; }
apt-get source --print-uris -qq "$1" >/dev/null 2>&1 && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
lists=/etc/apt/sources.list.d
[ -f $lists/debian.sources ] && sed 's/^Types:.*/Types: deb-src/' $lists/debian.sources |
    $SUDO tee $lists/multiboot-deb-src.sources >/dev/null
[ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
    $SUDO tee $lists/multiboot-deb-src.list >/dev/null
$SUDO apt-get update -qq
