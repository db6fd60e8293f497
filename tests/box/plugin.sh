#!/bin/sh
# The typical life of the plug-in in the emulated box: with the boot menu off
# the box lands in the GUI host; the plug-in installs backup.IMG, the host
# comes back by itself; Setup's Save switches the boot menu on; at the next
# power-up the boot menu lists "backup", the remote chooses it and the
# installed image's own rcS starts.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box plugin
. "$SRC/tests/box/pluginlib.inc"
rm -f "$MEDIUM/notes.IMG"
set_config "" 30
before=$(medium_state backup.IMG fwpro/backup)

# Add Image: the list offers backup.IMG, the name "backup" is proposed; down
# to OK, YES in the confirmation. Then Setup: down to Save.
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" tree main \
    key ok tree add key down key down tree ok key ok tree confirm key left key ok \
    log 2 "[HOST] up" $OPEN_PLUGIN log 2 "starting plug-in" \
    key down key down key down key ok tree setup \
    key down key down key down key down key down tree save key ok tree saved \
    key exit log 1 "returned 0"
check "the host came up with the boot menu off" console_has "[HOST] up"
check "the plug-in's main window" tree_has main 'eWindow text="Functions"'
check "Add Image offers backup.IMG" tree_has add '> "backup.IMG"'
check "and proposes backup" tree_has add 'eTextInputField text="backup"'
check "OK has the focus" sh -c "grep -F 'eButton text=\"OK\"' '$OUT/tree-ok.txt' | grep -q ' focus'"
check "the confirmation asks" tree_has confirm 'eMessageBox text="Install Image?"'
check "the host quit with 2 for the installer" console_has "[box] GUI host exited with 2"
check "the installer filled the image" console_has "[instimg] installed /var/mnt/usb/fwpro/backup"
check "the installed image has its rcS" grep -q "installed from backup.IMG" \
    "$MEDIUM/fwpro/backup/etc/init.d/rcS"
check "and its programs" [ -x "$MEDIUM/fwpro/backup/bin/busybox" ]
check "it shows the name typed, not the one the image brought" \
    [ "$(cat "$MEDIUM/fwpro/backup/imagename")" = backup ]
check "the image file and the parts are gone" \
    sh -c "[ ! -e '$MEDIUM/backup.IMG' ] && [ ! -e '$MEDIUM/cramfs.img' ] && [ ! -e '$MEDIUM/squashfs.img' ]"
check "the marker is gone" [ ! -e "$ROOT/var/etc/.dont_restart_enigma" ]
check "the host came back by itself" [ "$(host_ups)" -ge 2 ]
check "Setup lists the USB stick" tree_has setup '> "USB Stick"'
check "Save has the focus" sh -c "grep -F 'eButton text=\"Save\"' '$OUT/tree-save.txt' | grep -q ' focus'"
check "Save closed the setup window" sh -c "! grep -qF 'eWindow text=\"Setup\"' '$OUT/tree-saved.txt'"
check "Save switched the boot menu on" grep -qx '  /bin/pickstart && /tmp/bm.sh' "$ROOT/var/etc/init"
check "Save wrote the configuration" conf_has "mountpoint=/var/mnt/usb"
check "nothing else on the medium changed" [ "$(medium_state backup.IMG fwpro/backup instimg.log)" = "$before" ]

# The next power-up: the boot menu, down to "backup", ok.
at=$(listed "$MEDIUM/fwpro" | grep -nx backup | cut -d: -f1)
downs=""
i=0
while [ $i -lt $((at + 1)) ]; do downs="$downs key down wait 0.2"; i=$((i + 1)); done
boot_box lcd 1 $downs wait 0.3 key ok
check "the boot menu ran" [ -e "$ROOT/tmp/bm.sh" ]
check "backup's own rcS started" console_has "[image] backup (installed from backup.IMG) started"
check "the choice is remembered" conf_has "selentry=/var/mnt/usb/fwpro/backup"
finish
