#!/bin/sh
# Writes the boot menu's configuration of the emulated box: the medium at
# "/var/mnt/usb", the flash's skin folder, the 4:3 video format.
# usage: boxconfig.sh FILE SELENTRY TIMEOUT [SKIN-NAME] [RANDOMSKIN]
#   SELENTRY    the remembered image's directory, empty for the flash
#   SKIN-NAME   blank.skin when not given; RANDOMSKIN 0 when not given
set -eu
printf '%s\n' '#VazuRoduvad-Config' 'mountpoint=/var/mnt/usb' "selentry=$2" "randomskin=${5:-0}" \
    "timeout=$3" 'videoformat=1' 'skin-path=/var/tuxbox/config/enigma/boot' \
    "skin-name=${4:-blank.skin}" >"$1"
