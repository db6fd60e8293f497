#!/bin/sh
# A remembered image that cannot start (its start script missing, a folder,
# or a link that inside the image names nothing; an empty folder; its shell
# a dangling link, no "/dev", no "mount") is not offered: the box boots the
# flash, whose system "/tmp/bm.sh" would stop before starting the image, and
# the flash stays byte for byte as it was.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"

new_box unstartable
pristine=$BOX
# The flash's files, but for those a boot of the flash writes: the choice in
# the configuration and the GUI host's settings.
flash_files() {
    (cd "$ROOT/var" && find . -type f ! -name pickstart.conf ! -name guihost.conf \
        -exec md5sum {} + | sort)
}
flash_before=$(flash_files)
differ() { [ -f "$1" ] && [ -f "$2" ] && ! cmp -s "$1" "$2"; }

for how in empty no-rcS rcS-folder rcS-link-to-flash shell-dangling no-dev no-mount; do
    new_box "unstartable-$how" "$pristine"
    image=$MEDIUM/fwpro/testing
    case $how in
    empty) rm -rf "$image" && mkdir "$image" ;;
    no-rcS) rm "$image/etc/init.d/rcS" ;;
    rcS-folder) rm "$image/etc/init.d/rcS" && mkdir "$image/etc/init.d/rcS" ;;
    # The flash's init script is there outside the image, not inside it.
    rcS-link-to-flash) ln -sf /var/etc/init "$image/etc/init.d/rcS" ;;
    shell-dangling) ln -sf no-busybox "$image/bin/sh" ;;
    no-dev) rmdir "$image/dev" ;;
    no-mount) rm "$image/bin/mount" ;;
    esac
    set_config /var/mnt/usb/fwpro/testing 1
    boot_box
    check "$how: the flash boots" console_has "booting flash image..."
    check "$how: the flash system goes on" console_has "[box] flash init script ended"
    check "$how: no image starts" [ -z "$(started_images)" ]
    check "$how: no go is written into it" [ ! -e "$image/go" ]
    check "$how: the flash is as it was" [ "$(flash_files)" = "$flash_before" ]
    check "$how: the flash is remembered" conf_has selentry=
done

# An image that can start but whose "go" cannot be written (a folder of that
# name; a locked stick is the kernel box's case): it is offered and stays
# remembered, but "/tmp/bm.sh" must not stop the flash's system for it. The
# flash starts, and both screens say why for a few seconds first.
new_box unstartable-go-folder "$pristine"
image=$MEDIUM/fwpro/testing
mkdir "$image/go"
set_config /var/mnt/usb/fwpro/testing 1
boot_box lcd 1 shot menu lcd 2 shot cannot-start
check "go folder: the console says why" console_has \
    "[pickstart] /var/mnt/usb/fwpro/testing cannot start: it holds a folder named go"
check "go folder: the flash boots" console_has "booting flash image..."
check "go folder: the flash system goes on" console_has "[box] flash init script ended"
check "go folder: no image starts" [ -z "$(started_images)" ]
check "go folder: the folder stays" [ -d "$image/go" ]
check "go folder: the flash is as it was" [ "$(flash_files)" = "$flash_before" ]
check "go folder: the choice stays remembered" conf_has selentry=/var/mnt/usb/fwpro/testing
check "go folder: the TV shows the message" differ "$OUT/tv-menu.png" "$OUT/tv-cannot-start.png"
check "go folder: the front display shows it" \
    [ "$(lcd_pictures | head -n 2 | uniq | wc -l)" = 2 ]

# An image that has all its start needs but whose chroot fails all the same:
# its shell is no program this box can run. "/tmp/bm.sh" has stopped the
# flash's system by then; it starts it again, and the boot menu it runs
# says why on both screens and starts the flash. The choice stays.
new_box unstartable-chroot-fails "$pristine"
image=$MEDIUM/fwpro/testing
rm "$image/bin/sh"
printf 'no program\n' >"$image/bin/sh"
chmod 755 "$image/bin/sh"
set_config /var/mnt/usb/fwpro/testing 1
boot_box lcd 1 shot menu log 1 "[pickstart] /var/mnt/usb/fwpro/testing cannot start" \
    shot cannot-start
check "chroot fails: /tmp/bm.sh starts the flash's system again" console_has \
    "[bm.sh] the image did not start (status 126): starting the flash system again"
check "chroot fails: the console says why" console_has \
    "[pickstart] /var/mnt/usb/fwpro/testing cannot start: its /bin/sh cannot run on this box"
check "chroot fails: the flash boots" console_has "booting flash image..."
check "chroot fails: the flash system goes on" console_has "[box] flash init script ended"
check "chroot fails: /tmp/bm.sh is the flash's now" grep -qx "echo booting flash image..." \
    "$ROOT/tmp/bm.sh"
check "chroot fails: no image starts" [ -z "$(started_images)" ]
check "chroot fails: the flash is as it was" [ "$(flash_files)" = "$flash_before" ]
check "chroot fails: the choice stays remembered" conf_has selentry=/var/mnt/usb/fwpro/testing
check "chroot fails: the TV shows the message" differ "$OUT/tv-menu.png" "$OUT/tv-cannot-start.png"
# The menu, the blank display for the image, the menu again and the message.
check "chroot fails: the front display shows it" \
    [ "$(lcd_pictures | sort -u | wc -l)" -ge 3 ]

finish
