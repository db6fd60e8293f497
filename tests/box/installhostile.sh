#!/bin/sh
# Image files made to do harm, installed through the plug-in in the emulated
# box: an entry that climbs out of the image ("../../var/etc/init"), links of
# one part that the other part's files would be written through, whichever
# compressor packed the squashfs part. The plug-in refuses them; the
# installer started on such parts without the plug-in's check (or on a part
# swapped after it) refuses them too, and keeps the image file. An
# installer that is killed cannot hold the host.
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
        seal_cramfs "$WORK/cramfs"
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
    # A name that climbs out is refused as such; parts whose link and
    # folder cross are named where they do.
    case $case in
    climbing) why='The image holds names or links that lead outside its folder.' ;;
    *) why="The image's two parts do not fit together at etc" ;;
    esac
    check "$case: refused with its code" tree_has refused "text=\"Error: -9\\n$why"
    check "$case: the flash is unchanged" [ "$(flash_state)" = "$flash" ]
    check "$case: nothing is installed" [ ! -e "$MEDIUM/fwpro/$case" ]
    check "$case: the image file is kept" [ -s "$MEDIUM/$case.IMG" ]
    rm -f "$MEDIUM/$case.IMG"
done

# The installer on its own, handed the parts in the work folder as if
# nothing had checked them (or as if they were swapped after the plug-in's
# check): imgunpack refuses what climbs out of the image and what would be
# written through a link, and what is a link or a named pipe itself.
cp "$SRC/box/images/instimg.tmp" "$ROOT/tmp/instimg.sh"
WORKDIR=$MEDIUM/fwpro/.installing-image.alone
alone() { # case
    check "alone, $1: the installer fails" \
        console_has "[instimg] installation into /var/mnt/usb/fwpro/alone failed"
    check "alone, $1: it says why" grep -q "^imgunpack: " "$MEDIUM/instimg.log"
    check "alone, $1: and on the screens" console_has "[instprogress] alone: failed: "
    check "alone, $1: the flash is unchanged" [ "$(flash_state)" = "$flash" ]
    check "alone, $1: nothing is installed" [ ! -e "$MEDIUM/fwpro/alone" ]
    check "alone, $1: the image file is kept" [ -s "$MEDIUM/alone.IMG" ]
    check "alone, $1: no work folder and no parts are left" sh -c \
        "[ ! -e '$WORKDIR' ] && [ ! -e '$MEDIUM/cramfs.img' ] && [ ! -e '$MEDIUM/squashfs.img' ]"
    check "alone, $1: no log but the installer's own" sh -c \
        "[ -f '$MEDIUM/instimg.log' ] && ! ls -d '$MEDIUM'/.instimg.* 2>/dev/null"
}
for case in linked-folder climbing linked-part piped-part; do
    case $case in
    linked-folder | linked-part | piped-part)
        hostile_image alone "$rcs" 'ln -s /var/etc etc' "-comp gzip" ;;
    climbing)
        hostile_image alone 'mkdir etc && echo harm >etc/XXXXXXXXXXXXXXXXXX' \
            'mkdir bin' "-comp gzip" XXXXXXXXXXXXXXXXXX ../../var/etc/init ;;
    esac
    mkdir -m 777 "$MEDIUM/fwpro/alone"
    mkdir -p "$WORKDIR"
    dd if="$MEDIUM/alone.IMG" of="$WORKDIR/cramfs.img" bs=1024 count=1152 2>/dev/null
    dd if="$MEDIUM/alone.IMG" of="$WORKDIR/squashfs.img" bs=1024 skip=1152 2>/dev/null
    case $case in
    linked-part) rm "$WORKDIR/cramfs.img" && ln -s /var/etc/init "$WORKDIR/cramfs.img" ;;
    piped-part) rm "$WORKDIR/squashfs.img" && mkfifo "$WORKDIR/squashfs.img" ;;
    esac
    CONSOLE=$(in_box PATH=/bin:/sbin:/usr/bin:/usr/sbin /bin/sh /tmp/instimg.sh \
        /var/mnt/usb/fwpro/alone /var/mnt/usb/fwpro/.installing-image.alone/cramfs.img \
        /var/mnt/usb/fwpro/.installing-image.alone/squashfs.img alone 2>&1)
    alone $case
    rm -f "$MEDIUM/alone.IMG" "$MEDIUM/instimg.log"
done
rm -f "$ROOT/tmp/instimg.sh"

# A part swapped on the medium after the plug-in checked the image file
# (the box shares its media on the network): the installer is started by
# the plug-in on the parts it copied, and someone replaces the cramfs part
# with one whose name climbs out before the installer reads it.
templates=$ROOT/share/tuxbox/enigma/templates
cp "$templates/instimg.tmp" "$WORK/instimg.tmp"
hostile_image swapped 'mkdir etc && echo harm >etc/XXXXXXXXXXXXXXXXXX' 'mkdir bin' "-comp gzip" \
    XXXXXXXXXXXXXXXXXX ../../var/etc/init
dd if="$MEDIUM/swapped.IMG" of="$MEDIUM/swapped-cramfs" bs=1024 count=1152 2>/dev/null
rm -f "$MEDIUM/swapped.IMG"
sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/swapped.IMG" swapped swapped
{
    echo '#!/bin/sh'
    echo 'cat /var/mnt/usb/swapped-cramfs >"$2"'
    cat "$WORK/instimg.tmp"
} >"$templates/instimg.tmp"
boot_box log 1 "[HOST] up" $INSTALL log 2 "[HOST] up"
check "swapped: the host quit for the installer" console_has "[box] GUI host exited with 2"
check "swapped: the installer fails" \
    console_has "[instimg] installation into /var/mnt/usb/fwpro/swapped failed"
check "swapped: the flash is unchanged" [ "$(flash_state)" = "$flash" ]
check "swapped: nothing is installed" [ ! -e "$MEDIUM/fwpro/swapped" ]
check "swapped: the image file is kept" [ -s "$MEDIUM/swapped.IMG" ]
check "swapped: the host came back" [ "$(host_ups)" -eq 2 ]
cp "$WORK/instimg.tmp" "$templates/instimg.tmp"
rm -f "$MEDIUM/swapped.IMG" "$MEDIUM/swapped-cramfs" "$MEDIUM/instimg.log"

# An installer that is killed leaves its marker behind: the host's start-up
# stops waiting once no installer runs, and removes the marker.
printf '#!/bin/sh\nkill -9 $$\n' >"$templates/instimg.tmp"
sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/killed.IMG" killed killed
boot_box log 1 "[HOST] up" $INSTALL log 2 "[HOST] up"
check "killed: the host quit for the installer" console_has "[box] GUI host exited with 2"
check "killed: the host came back" [ "$(host_ups)" -eq 2 ]
check "killed: the marker is gone" [ ! -e "$ROOT/var/etc/.dont_restart_enigma" ]
check "killed: the image file is kept" [ -s "$MEDIUM/killed.IMG" ]
cp "$WORK/instimg.tmp" "$templates/instimg.tmp"
# What the killed installer left goes (the plug-in clears it at its start).
rm -rf "$MEDIUM/killed.IMG" "$MEDIUM"/fwpro/.installing-image.killed.*
rmdir "$MEDIUM/fwpro/killed"

# A second writer on the medium (another box sharing it) replaces the
# installation's log while the unpack runs (held half-way): with a link
# into the flash, a named pipe, a huge sparse file. The log is written
# through the descriptor that made it, so the flash stays byte for byte
# as it was, the host comes back, nothing grows, and the image's name,
# shell text as it is, never reaches the flash to run at the next power-up.
mv "$ROOT/var/bin/imgunpack" "$ROOT/var/bin/imgunpack.real"
cp "$SRC/box/images/heldunpack.sh" "$ROOT/var/bin/imgunpack"
held_flash=$(flash_state)
shelly='a$(touch x)'
for kind in link pipe huge; do
    case $kind in
    link) put='ln -s /var/etc/init "$f"' ;;
    pipe) put='mkfifo "$f"' ;;
    huge) put='dd if=/dev/zero of="$f" bs=1 count=0 seek=68719476736 2>/dev/null' ;;
    esac
    swap="for f in /var/mnt/usb/.instimg.log.* /var/mnt/usb/fwpro/.installing-image.*/log; do
        [ -e \"\$f\" ] || continue; rm -f \"\$f\"; ${put}; done; true"
    rm -f "$ROOT/tmp/progress-go"
    sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/$shelly.IMG" "$shelly" shelly
    boot_box log 1 "[HOST] up" $INSTALL log 1 "% unpacked" run "$swap" touch /tmp/progress-go \
        log 2 "[HOST] up"
    check "log as a $kind: the image is installed" [ -f "$MEDIUM/fwpro/$shelly/etc/init.d/rcS" ]
    check "log as a $kind: the host came back" [ "$(host_ups)" -eq 2 ]
    check "log as a $kind: the flash is unchanged" [ "$(flash_state)" = "$held_flash" ]
    check "log as a $kind: the log is a small plain file" sh -c \
        "[ -f '$MEDIUM/instimg.log' ] && [ ! -L '$MEDIUM/instimg.log' ] &&
         [ \$(stat -c %s '$MEDIUM/instimg.log') -lt 4096 ]"
    rm -rf "$MEDIUM/fwpro/$shelly" "$MEDIUM/$shelly.IMG" "$MEDIUM/instimg.log"
done
mv "$ROOT/var/bin/imgunpack.real" "$ROOT/var/bin/imgunpack"

# And the box still boots.
boot_box log 1 "[HOST] up"
check "no name ran as a command" sh -c "[ ! -e '$ROOT/x' ] && [ ! -e '$ROOT/var/x' ]"
check "the box still boots into the host" console_has "[HOST] up"
check "the flash is still unchanged" [ "$(flash_state)" = "$flash" ]
finish
