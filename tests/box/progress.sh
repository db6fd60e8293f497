#!/bin/sh
# The installation's progress on the screens, through the firmware's real
# installer template: the plug-in installs backup.IMG, the TV and the front
# display show the name and a bar half-way (the unpack is held there for the
# pictures), then "installed" before the host comes back. An image whose
# squashfs part is damaged shows why it failed and that the file is kept,
# and the installer's outcome is imgunpack's. A progress program that dies
# at once changes nothing about the installation.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box progress
. "$SRC/tests/box/pluginlib.inc"
rm -f "$MEDIUM/notes.IMG"
set_config "" 30
LCD=$ROOT/dev/dbox/lcd0
mv "$ROOT/var/bin/imgunpack" "$ROOT/var/bin/imgunpack.real"
cp "$SRC/box/images/heldunpack.sh" "$ROOT/var/bin/imgunpack"

# The front display's pictures as the stand-in keeps them, one a line: the
# lit dots of the bar's middle row (dot row 30: page 3, bit 6) across the
# inside of the bar (x 6 to 114), whether the bar's frame stands there (x 4
# lit from row 23 to 37), and the lit dots above the bar (the name).
lcd_frames() {
    lcd_pictures | awk '{
        lit = 0
        for (x = 6; x <= 114; x++) if (int($(361 + x) / 64) % 2) lit++
        name = 0
        for (i = 1; i <= 240; i++) if ($i) name++
        frame = $(245) >= 128 && $(365) == 255 && $(485) % 64 == 63
        print lit, frame, name }'
}
# A picture with the bar's frame, part of it filled, and the name above.
lcd_midway() { lcd_frames | awk '$2 && $1 > 0 && $1 < 109 && $3 > 0 { n++ } END { exit !n }'; }
# After the last picture with the bar, one with words above and no bar: the
# host that comes back afterwards names its own screen lower down.
lcd_outcome() { lcd_frames | awk '$2 { seen = 0; bar = 1 } bar && !$2 && $3 > 0 { seen = 1 } END { exit !seen }'; }

: >"$LCD"
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" \
    key ok tree add key down key down key ok tree confirm key left key ok \
    log 1 "[instprogress] backup: 50 % unpacked" shot installing touch /tmp/progress-go \
    log 1 "[instprogress] backup: installed" shot installed log 2 "[HOST] shown" shot back off
check "the progress program ran" console_has "[instprogress] installing backup"
check "it saw the end" console_has "[instprogress] backup: installed"
check "the installer installed" console_has "[instimg] installed /var/mnt/usb/fwpro/backup"
check "the image is whole" grep -q "installed from backup.IMG" "$MEDIUM/fwpro/backup/etc/init.d/rcS"
check "the image file is gone" [ ! -e "$MEDIUM/backup.IMG" ]
check "the display showed the name and the bar under way" lcd_midway
# The outcome stays for seconds, the shot of it comes within them on any
# machine but a stalled one; what the display showed is kept whatever the
# timing.
check "the TV changed from the progress" sh -c \
    "[ -s '$OUT/tv-installing.png' ] && ! cmp -s '$OUT/tv-installing.png' '$OUT/tv-installed.png'"
check "the display ended on the outcome" lcd_outcome
line_of() { # text [nth]: the console's line number of it
    printf '%s\n' "$CONSOLE" | grep -nF -- "$1" | sed -n "${2:-1}p" | cut -d: -f1
}
check "the host came back only after the outcome" \
    [ "$(line_of 'backup: installed')" -lt "$(line_of '[HOST] up' 2)" ]

# The installer on its own with the parts of an image whose squashfs part
# is damaged, as the plug-in hands them over.
mv "$ROOT/var/bin/imgunpack.real" "$ROOT/var/bin/imgunpack"
cp "$SRC/box/images/instimg.tmp" "$ROOT/tmp/instimg.sh"
sh "$SRC/box/images/mkimg.sh" "$SRC" "$BOX/good.IMG" "broken (installed from broken.IMG)" broken
WORK=$MEDIUM/fwpro/.installing-image.broken
hand_over() { # image file
    cp "$1" "$MEDIUM/broken.IMG"
    mkdir -p "$WORK"
    dd if="$1" of="$WORK/cramfs.img" bs=1024 count=1152 2>/dev/null
    dd if="$1" of="$WORK/squashfs.img" bs=1024 skip=1152 2>/dev/null
}
run_installer() {
    CONSOLE=$(in_box PATH=/bin:/sbin:/usr/bin:/usr/sbin /bin/sh /tmp/instimg.sh \
        /var/mnt/usb/fwpro/broken /var/mnt/usb/fwpro/.installing-image.broken/cramfs.img \
        /var/mnt/usb/fwpro/.installing-image.broken/squashfs.img broken /var/mnt/usb/broken.IMG \
        "$(stat -c %d:%i "$MEDIUM/broken.IMG")" 2>&1)
}
cp "$BOX/good.IMG" "$BOX/broken.IMG"
dd if=/dev/zero of="$BOX/broken.IMG" bs=1024 seek=1160 count=400 conv=notrunc 2>/dev/null
hand_over "$BOX/broken.IMG"
: >"$LCD"
# A flush that takes its time, and says when it is done: the outcome must
# come after it, when the installer's work is over.
mv "$ROOT/bin/sync" "$ROOT/bin/sync.real"
printf '#!/bin/sh\nsleep 1\n/bin/sync.real\necho "[sync] done"\n' >"$ROOT/bin/sync"
chmod 755 "$ROOT/bin/sync"
run_installer
mv "$ROOT/bin/sync.real" "$ROOT/bin/sync"
check "damaged: the progress program says why" console_has \
    "[instprogress] broken: failed: The squashfs part is damaged"
check "damaged: and that the file is kept" console_has \
    "Nothing was installed; the image file is kept."
check "damaged: the installer failed" \
    console_has "[instimg] installation into /var/mnt/usb/fwpro/broken failed, the image file is kept"
check "damaged: the outcome came once the installer's work was done" \
    [ "$(line_of '[sync] done')" -lt "$(line_of '[instprogress] broken: failed')" ]
check "damaged: the log says so" grep -q "^FAILED: " "$MEDIUM/instimg.log"
check "damaged: nothing installed" [ ! -e "$MEDIUM/fwpro/broken" ]
check "damaged: the image file is kept" cmp -s "$MEDIUM/broken.IMG" "$BOX/broken.IMG"
check "damaged: the display ended on the outcome" lcd_outcome

# A progress program that dies at once: the installation goes on and
# succeeds, and nothing waits for it.
printf '#!/bin/sh\nexit 1\n' >"$ROOT/var/bin/instprogress"
hand_over "$BOX/good.IMG"
run_installer
check "no progress program: the installer installed" \
    console_has "[instimg] installed /var/mnt/usb/fwpro/broken"
check "no progress program: the image is whole" \
    grep -q "installed from broken.IMG" "$MEDIUM/fwpro/broken/etc/init.d/rcS"
check "no progress program: the image file is gone" [ ! -e "$MEDIUM/broken.IMG" ]
finish
