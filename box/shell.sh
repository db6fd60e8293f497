#!/bin/bash
# A shell in the emulated box, as through telnet on the box: the box root's
# BusyBox sh under chroot in private namespaces, with the flash ("/var")
# and the USB stick ("/var/mnt/usb") in place as power-up.sh has them. The
# box's programs run as they would at its prompt; nothing of the box is
# started, and "/tmp" keeps what it holds.
#
# usage: shell.sh [--no-medium] BOXDIR [COMMAND...]
#   without COMMAND   an interactive shell
#   with COMMAND      its words, joined by blanks, as one command line for
#                     the box's sh (so "cd /tmp && sh install.sh" works); the
#                     exit status is the command line's
set -u
here=$(cd "$(dirname "$0")" && pwd)
medium_on=1
if [ "${1:-}" = --no-medium ]; then
    medium_on=0
    shift
fi
if [ $# -lt 1 ] || [ ! -d "$1/root" ]; then
    echo "usage: shell.sh [--no-medium] BOXDIR [COMMAND...]" >&2
    exit 2
fi
box=$(cd "$1" && pwd)
shift
root=$box/root medium=$box/medium
. "$here/boxns.inc"
if [ $# -eq 0 ]; then
    box_enter /bin/sh
else
    box_enter /bin/sh -c "$*"
fi
