#!/bin/sh
# A stick whose folders lead into the flash: "image" is a link to the flash's
# "/var/tuxbox", and "fwpro" holds links to "/var" and "/var/etc" beside two
# real images. The plug-in's Rename and Delete offer and change only the
# real images; the flash partition stays byte for byte as it was, and the box
# still boots.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box medium-links
. "$SRC/tests/box/pluginlib.inc"
rm -rf "$MEDIUM/image"
ln -s /var/tuxbox "$MEDIUM/image"
ln -s /var "$MEDIUM/fwpro/var"
ln -s /var/etc "$MEDIUM/fwpro/etc"
printf 'Backup copy\n' >"$MEDIUM/fwpro/backup/imagename"
set_config "" 30

# Every entry of the flash partition with its type, mode, link target and
# content; "/var/mnt" holds the medium's mount point.
flash_state() {
    (cd "$ROOT/var" && find . -path ./mnt -prune -o -printf '%p %y %m %l\n' | sort |
        while read -r f rest; do
            if [ -f "$f" ] && [ ! -L "$f" ]; then echo "$f $rest $(cksum <"$f")"; else echo "$f $rest"; fi
        done)
}
real_images() { listed "$MEDIUM/fwpro" | grep -vx 'var\|etc' | sort; }
# The GUI host saves its own settings in the flash when it first runs: the
# flash is looked at from then on.
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key exit log 1 "returned 0"
flash=$(flash_state)

# Rename: the second image (the flash is not offered), to the name proposed
# (its display name, which may differ from its folder's).
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key down key ok tree rename \
    key right key down key down key ok tree renamed key ok key exit log 1 "returned 0"
offered_flash=""
for f in $(ls -A "$ROOT/var/tuxbox") var etc; do
    tree_has rename "> \"$f\"" && offered_flash="$offered_flash $f"
done
check "Rename offers nothing of the flash:$offered_flash" [ -z "$offered_flash" ]
check "Rename offers the two real images, not the flash entry" tree_has rename 'entries=2'
check "the rename is done" tree_has renamed 'text="Done."'
renamed=$(real_images | grep -x 'Backup copy\|Testing build')
check "a real image is now called by its display name" [ -x "$MEDIUM/fwpro/$renamed/bin/busybox" ]
check "and the other is where it was" [ "$(real_images | wc -l)" -eq 2 ]
check "the flash is byte for byte as it was after Rename" [ "$(flash_state)" = "$flash" ]

# Delete: the second image, YES to the question.
left=$(real_images | wc -l)
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key down key down key ok \
    tree delete key right key down key ok key left key ok tree deleted key ok key exit log 1 "returned 0"
check "Delete offers nothing of the flash" sh -c "! grep -qF '> \"var\"' '$OUT/tree-delete.txt'"
check "the delete is done" tree_has deleted 'text="Done."'
check "one real image is gone" [ "$(real_images | wc -l)" -eq $((left - 1)) ]
check "the links are still there" sh -c "[ -L '$MEDIUM/fwpro/var' ] && [ -L '$MEDIUM/fwpro/etc' ] && [ -L '$MEDIUM/image' ]"
check "the flash is byte for byte as it was after Delete" [ "$(flash_state)" = "$flash" ]

# The box still boots: the host comes up and the plug-in starts.
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key exit log 1 "returned 0"
check "the box still boots into the host" console_has "[HOST] up"
check "and the plug-in still starts" console_has "starting plug-in"
check "the flash is byte for byte as it was at the end" [ "$(flash_state)" = "$flash" ]
finish
