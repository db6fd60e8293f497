#!/bin/sh
# Installations the plug-in refuses in the emulated box: a file that is no
# image over an existing image of that name, and names that would reach
# outside the image's directory; shell text in a name, which is only a
# name; and an image the installer cannot unpack. Nothing else on the medium
# changes.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box plugin-refusals
. "$SRC/tests/box/pluginlib.inc"
rm -f "$MEDIUM/backup.IMG"
sh "$SRC/box/images/mkroot.sh" "$SRC" "$MEDIUM/fwpro/notes" "notes" ""
before=$(medium_state)

boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key ok tree add \
    key down key down key ok key left key ok tree refused key ok key exit log 1 "returned 0"
check "notes.IMG is offered as notes" tree_has add 'eTextInputField text="notes"'
check "it is refused with its code" tree_has refused 'text="Error: -6\nThis file is no image for this box'
check "the host did not quit" sh -c "! printf '%s' \"\$0\" | grep -q 'exited with 2'" "$CONSOLE"
check "the existing image and everything else is intact" [ "$(medium_state)" = "$before" ]

# A name that is the fwpro directory itself.
rm -f "$MEDIUM/notes.IMG"
sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/..IMG" dot dot
before=$(medium_state ..IMG)
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key ok tree add \
    key down key down key ok tree refused key ok key exit log 1 "returned 0"
check "..IMG proposes ." tree_has add 'eTextInputField text="."'
check "the name is refused" tree_has refused 'text="Invalid name!"'
check "every directory is untouched" [ "$(medium_state ..IMG)" = "$before" ]

# Shell text in a name: installed as that name, nothing else touched.
rm -f "$MEDIUM/..IMG"
name='x;rm -rf ..'
sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/$name.IMG" shelly shelly
# An image whose name is the new one's with a suffix is a neighbour only.
sh "$SRC/box/images/mkroot.sh" "$SRC" "$MEDIUM/fwpro/$name.cramfs" "neighbour" ""
before=$(medium_state "$name.IMG" "fwpro/$name" instimg.log)
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key ok tree add \
    key down key down key ok key left key ok log 2 "[HOST] up"
check "the name is proposed as it stands" tree_has add "eTextInputField text=\"$name\""
check "the image is installed under that name" [ -x "$MEDIUM/fwpro/$name/bin/busybox" ]
check "every other directory is untouched" \
    [ "$(medium_state "$name.IMG" "fwpro/$name" instimg.log)" = "$before" ]

# An image whose parts carry their signatures but cannot be unpacked: the
# installer removes the half-filled directory, logs it on the medium, and the
# host comes up again.
rm -f "$MEDIUM/$name.IMG"
sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/broken.IMG" broken broken
# Past the squashfs superblock, the compressed data is overwritten.
dd if=/dev/zero of="$MEDIUM/broken.IMG" bs=1024 seek=1160 count=400 conv=notrunc 2>/dev/null
before=$(medium_state broken.IMG instimg.log)
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key ok tree add \
    key down key down key ok key left key ok log 2 "[HOST] up"
check "broken.IMG is offered as broken" tree_has add 'eTextInputField text="broken"'
check "the installer says it failed" console_has "[instimg] installation into /var/mnt/usb/fwpro/broken failed"
check "and logs it on the medium" grep -q "FAILED: installation into /var/mnt/usb/fwpro/broken" \
    "$MEDIUM/instimg.log"
check "the half-filled directory is gone" [ ! -e "$MEDIUM/fwpro/broken" ]
check "the host came up again" [ "$(host_ups)" -eq 2 ]
check "nothing else changed" [ "$(medium_state broken.IMG instimg.log)" = "$before" ]
finish
