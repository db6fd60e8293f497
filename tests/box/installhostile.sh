#!/bin/sh
# Image files made to do harm, installed through the plug-in in the emulated
# box: an entry that climbs out of the image ("../../var/etc/init"), links of
# one part that the other part's files would be written through, whichever
# compressor packed the squashfs part. The plug-in refuses them; the
# installer started on such parts without the plug-in's check unpacks
# without following a link, fails, and keeps the image file. An installer
# that is killed cannot hold the host.
# Each time the flash stays byte for byte as it was, the host comes back,
# and the box still boots.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box installhostile
. "$SRC/tests/box/pluginlib.inc"
rm -f "$MEDIUM/notes.IMG" "$MEDIUM/backup.IMG"
WORK=$BOX/hostile
rm -rf "$WORK" && mkdir -p "$WORK"

# hostile_image NAME CRAMFS-SETUP SQUASHFS-SETUP MKSQUASHFS-OPTIONS [FROM TO]:
# the two parts from folders that the setup commands fill, the name FROM in
# the cramfs part's bytes replaced by TO (of the same length).
hostile_image() {
    rm -rf "$WORK/c" "$WORK/s" && mkdir -p "$WORK/c" "$WORK/s"
    (cd "$WORK/c" && eval "$2") && (cd "$WORK/s" && eval "$3") || exit 1
    mkfs.cramfs "$WORK/c" "$WORK/cramfs" >/dev/null
    rm -f "$WORK/squashfs"
    mksquashfs "$WORK/s" "$WORK/squashfs" -noappend -quiet $4 >/dev/null
    if [ -n "${5:-}" ]; then
        at=$(grep -obUa -- "$5" "$WORK/cramfs" | head -n 1 | cut -d: -f1)
        [ -n "$at" ] || { echo "no $5 in the cramfs part" >&2; exit 1; }
        printf '%s' "$6" | dd of="$WORK/cramfs" bs=1 seek="$at" conv=notrunc 2>/dev/null
    fi
    truncate -s 1152K "$WORK/cramfs"
    truncate -s 4992K "$WORK/squashfs"
    cat "$WORK/cramfs" "$WORK/squashfs" >"$MEDIUM/$1.IMG"
}
# The flash as files with their checksums and links with their targets.
flash_state() {
    (cd "$ROOT/var" && find . -path ./mnt -prune -o -print | sort | while read -r f; do
        if [ -L "$f" ]; then
            echo "$f -> $(readlink "$f")"
        elif [ -f "$f" ]; then
            echo "$f $(cksum <"$f")"
        else
            echo "$f"
        fi
    done)
}
INSTALL="$OPEN_PLUGIN log 1 starting key ok tree add key down key down key ok key left key ok"

# One plain visit first: what a start of the host writes is written then.
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key exit log 1 "returned 0"
flash=$(flash_state)
rcs='mkdir -p etc/init.d && printf "#!/bin/sh\necho harm\n" >etc/init.d/rcS'

for case in climbing linked-file linked-folder linked-lzo; do
    case $case in
    climbing)
        hostile_image $case 'mkdir etc && echo harm >etc/XXXXXXXXXXXXXXXXXX' \
            'mkdir bin' "-comp gzip" XXXXXXXXXXXXXXXXXX ../../var/etc/init ;;
    linked-file)
        hostile_image $case "$rcs" 'mkdir -p etc/init.d && ln -s /var/etc/init etc/init.d/rcS' \
            "-comp gzip" ;;
    linked-folder)
        hostile_image $case "$rcs" 'ln -s /var/etc etc' "-comp xz" ;;
    linked-lzo)
        hostile_image $case "$rcs" 'ln -s /var/etc etc' "-comp lzo" ;;
    esac
    boot_box log 1 "[HOST] up" $INSTALL tree refused key ok key exit log 1 "returned 0"
    check "$case: offered" tree_has add "eTextInputField text=\"$case\""
    check "$case: refused with its code" tree_has refused 'text="Error: -9"'
    check "$case: the flash is unchanged" [ "$(flash_state)" = "$flash" ]
    check "$case: nothing is installed" [ ! -e "$MEDIUM/fwpro/$case" ]
    check "$case: the image file is kept" [ -s "$MEDIUM/$case.IMG" ]
    rm -f "$MEDIUM/$case.IMG"
done

# The installer on its own, on the parts as the plug-in cuts them, as if
# nothing had checked them: it must not write through the link either.
hostile_image alone "$rcs" 'ln -s /var/etc etc' "-comp gzip"
mkdir -m 777 "$MEDIUM/fwpro/alone"
dd if="$MEDIUM/alone.IMG" of="$MEDIUM/cramfs.img" bs=1024 count=1152 2>/dev/null
dd if="$MEDIUM/alone.IMG" of="$MEDIUM/squashfs.img" bs=1024 skip=1152 2>/dev/null
cp "$SRC/box/images/instimg.tmp" "$ROOT/tmp/instimg.sh"
CONSOLE=$(in_box PATH=/bin:/sbin:/usr/bin:/usr/sbin /bin/sh /tmp/instimg.sh \
    /var/mnt/usb/fwpro/alone /var/mnt/usb/cramfs.img /var/mnt/usb/squashfs.img \
    /var/mnt/usb/alone.IMG 2>&1)
check "alone: the installer refuses the merge" \
    console_has "[instimg] installation into /var/mnt/usb/fwpro/alone failed"
check "alone: it says why" grep -qF "etc: a folder where the other part has a file or link" \
    "$MEDIUM/instimg.log"
check "alone: the flash is unchanged" [ "$(flash_state)" = "$flash" ]
check "alone: nothing is installed" [ ! -e "$MEDIUM/fwpro/alone" ]
check "alone: the image file is kept" [ -s "$MEDIUM/alone.IMG" ]
check "alone: no parts are left" sh -c "[ ! -e '$MEDIUM/cramfs.img' ] && [ ! -e '$MEDIUM/squashfs.img' ]"
rm -f "$MEDIUM/alone.IMG" "$MEDIUM/instimg.log" "$ROOT/tmp/instimg.sh"

# An installer that is killed leaves its marker behind: the host's start-up
# stops waiting once no installer runs, and removes the marker.
templates=$ROOT/share/tuxbox/enigma/templates
cp "$templates/instimg.tmp" "$WORK/instimg.tmp"
printf '#!/bin/sh\nkill -9 $$\n' >"$templates/instimg.tmp"
sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/killed.IMG" killed killed
boot_box log 1 "[HOST] up" $INSTALL log 2 "[HOST] up"
check "killed: the host quit for the installer" console_has "[box] GUI host exited with 2"
check "killed: the host came back" [ "$(host_ups)" -eq 2 ]
check "killed: the marker is gone" [ ! -e "$ROOT/var/etc/.dont_restart_enigma" ]
check "killed: the image file is kept" [ -s "$MEDIUM/killed.IMG" ]
cp "$WORK/instimg.tmp" "$templates/instimg.tmp"
rm -f "$MEDIUM/killed.IMG" "$MEDIUM/cramfs.img" "$MEDIUM/squashfs.img"
rmdir "$MEDIUM/fwpro/killed"

# And the box still boots.
boot_box log 1 "[HOST] up"
check "the box still boots into the host" console_has "[HOST] up"
check "the flash is still unchanged" [ "$(flash_state)" = "$flash" ]
finish
