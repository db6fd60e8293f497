#!/bin/bash
# The box on the real kernel: each case boots the kernel built by kernel.sh
# in the PowerPC emulator with the box assembled by root.sh (the flash a
# jffs2 image on an MTD device over a disk, the medium a second disk with a
# real file system), drives it through the console, the key ports and the
# emulator's monitor, and prints PASS or FAIL per check and a closing count.
# Screens go to OUTDIR/tv-NAME.png and lcd-NAME.png, each boot's console to
# OUTDIR/console-NAME.log. Every boot is cut off after a limit.
# With PC_BUILD set to a PC build tree, the menu's screens are compared
# with the PC box's (pcbox.inc).
# usage: [PC_BUILD=DIR] test.sh KERNEL_DIR BOXDIR OUTDIR
set -u
[ $# -eq 3 ] || { echo "usage: test.sh KERNEL_DIR BOXDIR OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/boxlib.inc"
. "$here/pcbox.inc"
start_run run "$@"
passes=0 failures=0

check() { # description command...
    local what=$1
    shift
    if "$@"; then
        passes=$((passes + 1))
        echo "PASS: $what"
    else
        failures=$((failures + 1))
        echo "FAIL: $what"
        echo "--- console of the last boot:"
        sed 's/^/    /' "$work/console.log" 2>/dev/null | tail -n 40
    fi
}

echo "kernel box: $(basename "$kernel")/obj/vmlinux, the box in $box, screens in $out"

# The configured skin on the medium, it and its picture each a byte past its
# budget (8 KiB, 6 MiB): the stick's skin padded with empty lines, its
# picture with zeros. After make_flash and make_medium ext2.
oversized_skin() {
    local skins=/var/mnt/usb/boot/skins
    sed -i "s|^skin-path=.*|skin-path=$skins|; s|^skin-name=.*|skin-name=huge.skin|" \
        "$work/flash/tuxbox/config/enigma/pickstart.conf"
    mkfs.jffs2 -b -e 128KiB --pad=0x800000 -r "$work/flash" -o "$work/flash.img"
    cp "$box/medium/boot/skins/stick.skin" "$work/huge.skin"
    cp "$box/medium/boot/skins/stick.png" "$work/huge.png"
    truncate -s $((8 * 1024 + 1)) "$work/huge.skin"
    tr '\0' '\n' <"$work/huge.skin" >"$work/huge.skin.lines" && mv "$work/huge.skin.lines" "$work/huge.skin"
    truncate -s $((6 * 1024 * 1024 + 1)) "$work/huge.png"
    printf '%s\n' "write $work/huge.skin /boot/skins/huge.skin" "write $work/huge.png /boot/skins/huge.png" |
        debugfs -w -f - "$work/medium.img" >/dev/null 2>&1
}

# Power-up with the timeout: the remembered image starts, on both media; on
# ext2 with a skin past its budgets, which the menu falls back from.
for fs in ext2 vfat; do
    make_flash /var/mnt/usb/fwpro/testing 1
    make_medium $fs
    [ $fs = ext2 ] && oversized_skin
    power_up
    wait_for '[image] Testing build started'
    power_cut "timeout-$fs"
    check "$fs: the flash is jffs2 on the MTD device at /var" \
        console_has '[kernel] mounted /dev/mtdblock/1 on /var (jffs2)'
    check "$fs: the medium is mounted at /var/mnt/usb" \
        console_has "[kernel] mounted /dev/vdb on /var/mnt/usb ($fs)"
    check "$fs: pickstart has the real framebuffer" console_has '[Framebuffer] available.'
    check "$fs: the flash mounts at /tmp/jffs2" lacks 'mounting /dev/mtdblock/1 on /tmp/jffs2 failed'
    check "$fs: the remembered image's rcS runs under chroot" \
        console_has '[image] Testing build started: rcS of the image runs, its root holds: bin dev etc'
done
check "ext2: with the skin past its budgets the menu was shown on the front display" \
    grep -q -F 'boxlcd: picture 1' "$out/console-timeout-ext2.log"

# A remembered image whose shell is a link to a BusyBox it lacks is not
# offered: the flash boots at once, nothing is written into the image, and
# the flash's system goes on.
make_flash /var/mnt/usb/fwpro/testing 1
make_medium ext2
debugfs -w -R "rm /fwpro/testing/bin/busybox" "$work/medium.img" >/dev/null 2>&1
power_up
wait_for '[box] flash init script ended'
power_cut unoffered
check "no shell: the image is not offered, the flash boots" console_has 'booting flash image...'
check "no shell: and its system goes on" console_has '[box] flash init script ended'
check "no shell: nothing is stopped for it" eval "lacks '[bm.sh]' && lacks 'cannot start'"
check "no shell: no go is written into it" eval '! on_medium /fwpro/testing go'

# The remembered image cannot start when its "go" cannot be written: a stick
# with its lock switch on (the kernel mounts it read-only), or an image that
# holds a folder named "go"; or its chroot fails all the same, as for a
# shell that is no program for this box, after "/tmp/bm.sh" has stopped the
# flash's system, which it then starts again. The flash's own system must
# start, not be stopped for good for an image that then never comes, and
# the screens say why. The message stays for seconds of the host's clock
# (idle guest time follows it), so the screens are read while it shows.
icount=shift=0
for how in locked go-folder chroot-fails; do
    make_flash /var/mnt/usb/fwpro/testing 1
    make_medium ext2
    case $how in
    locked) medium_drive=,readonly=on why="the medium is read-only" ;;
    go-folder)
        debugfs -w -R "mkdir /fwpro/testing/go" "$work/medium.img" >/dev/null 2>&1
        why="it holds a folder named go"
        ;;
    chroot-fails)
        printf 'no program\n' >"$work/not-a-shell"
        printf '%s\n' "rm /fwpro/testing/bin/sh" "write $work/not-a-shell /fwpro/testing/bin/sh" \
            "sif /fwpro/testing/bin/sh mode 0100755" |
            debugfs -w -f - "$work/medium.img" >/dev/null 2>&1
        why="its /bin/sh cannot run on this box"
        ;;
    esac
    power_up
    wait_for "cannot start: $why" && screen "cannot-start-$how" && lcd "cannot-start-$how"
    wait_for '[box] flash init script ended'
    power_cut "cannot-start-$how"
    medium_drive=
    check "$how: the console says why the image cannot start" \
        console_has "[pickstart] /var/mnt/usb/fwpro/testing cannot start: $why"
    check "$how: the flash boots instead" console_has 'booting flash image...'
    check "$how: and its system goes on" console_has '[box] flash init script ended'
    check "$how: the image does not start" lacks '[image] Testing build started'
    check "$how: the TV says so" [ "$(pngtopnm "$out/tv-cannot-start-$how.png" 2>/dev/null | ppmhist -noheader | wc -l)" -gt 2 ]
    # The chroot's failure is told by the boot menu's second run, whose front
    # display picture the capture here has not caught yet (an empty file).
    [ "$how" = chroot-fails ] ||
        check "$how: the front display says so" [ "$(lcd_dots "cannot-start-$how")" -gt 100 ]
done
check "chroot-fails: /tmp/bm.sh starts the flash's system again" \
    grep -q -F '[bm.sh] the image did not start (status 126): starting the flash system again' \
    "$out/console-cannot-start-chroot-fails.log"
icount="shift=0,sleep=off"

# The menu on the real framebuffer and keys through our key devices: the
# flash remembered, no timeout; down on the remote control, ok on the front.
make_flash "" -1
make_medium ext2
power_up
wait_for 'boxlcd: picture 1' && screen menu && lcd menu
key remote 34
wait_for 'boxlcd: picture 2' && screen down && lcd down
key front 6
wait_for '[image] Classic 2.1 started'
power_cut keys
check "keys: the driver takes the menu's mode, 720 x 576 at 16 bits per pixel" \
    console_has '[Framebuffer] xRes:720 yRes:576 bpp:16'
check "keys: and 8 bits per pixel for the image" console_has '[Framebuffer] xRes:720 yRes:576 bpp:8'
check "keys: no mode is refused" lacks '[FB-SET]'
check "keys: the menu's screen is read from the framebuffer at 720 x 576" \
    [ "$(pngtopnm "$out/tv-menu.png" 2>/dev/null | head -c 15 | sed -n 2p)" = "720 576" ]
check "keys: the menu is drawn" [ "$(pngtopnm "$out/tv-menu.png" 2>/dev/null | ppmhist -noheader | wc -l)" -gt 2 ]
check "keys: down moves the choice on the screen" differ "$out/tv-menu.png" "$out/tv-down.png"
check "keys: the LCD shows the menu" [ "$(lcd_dots menu)" -gt 100 ]
check "keys: down moves the choice on the LCD" differ "$out/lcd-menu.png" "$out/lcd-down.png"
check "keys: down, then ok on the front starts the image below the flash" \
    console_has '[image] Classic 2.1 started'

# The choice was saved in the flash: the next power-up shows it chosen.
power_up
wait_for 'boxlcd: picture 1' && screen remembered
key front 6
wait_for '[image] Classic 2.1 started'
power_cut remembered
check "the choice saved in the jffs2 flash is the next power-up's" \
    cmp -s "$out/tv-down.png" "$out/tv-remembered.png"
check "ok starts it" console_has '[image] Classic 2.1 started'

# The same power-up in the PC box: its stand-ins must show what the real
# framebuffer and our LCD module showed.
if [ -z "${PC_BUILD:-}" ]; then
    echo "SKIP: the PC box's screens (no PC_BUILD given)"
else
    check "the PC box runs the same power-up on the same medium" pc_box_screens
    for name in menu down; do
        check "the PC box's TV after $name shows the real framebuffer's pixels" \
            same_tv "$out/tv-$name.png" "$out/tv-pc-$name.png"
        check "the PC box's LCD after $name shows the LCD module's dots" \
            same_lcd "$out/lcd-$name.png" "$out/lcd-pc-$name.png"
    done
fi

# Power cuts while the choice is saved: down and ok, and the power goes at
# once or a moment later; the configuration is then the old one or the new
# one (as an uncut save leaves it), whole.
either() { [ -n "$1" ] && { [ "$1" = "$2" ] || [ "$1" = "$3" ]; }; }
saved() { # boot name: the configuration the box shows after it
    power_up show
    wait_for '[kernel] /var/etc holds:'
    power_cut "after-$1"
    sed -n 's/^\[kernel\] configuration: //p' "$out/console-after-$1.log"
}
choose_and_cut() { # delay
    power_up
    wait_for 'boxlcd: picture 1'
    key remote 34
    wait_for 'boxlcd: picture 2'
    key front 6
    if [ "$1" = never ]; then wait_for '[image] Classic 2.1 started'; else sleep "$1"; fi
    power_cut "save-$1"
}
make_flash "" -1
make_medium ext2
old=$(saved save-before)
choose_and_cut never
new=$(saved save-never)
check "an uncut save writes the new choice" [ "${new#*selentry=/var/mnt/usb/image/classic }" != "$new" ]
for delay in 0 0.05 0.2; do
    make_flash "" -1
    choose_and_cut $delay
    now=$(saved save-$delay)
    check "a power cut ${delay} s after ok leaves the old or the new configuration, whole" \
        either "$now" "$old" "$new"
done

# Power cuts while the boot menu is switched off and on in the flash's init
# script: after each the flash holds the old script or the new one.
make_flash /var/mnt/usb/fwpro/testing 1
make_medium ext2
# The script the flash started with, and each one a switch wrote.
scripts=" $(md5sum <"$here/../rootfs/flash-init" | cut -c1-32) " switched=
for cut in 3 8 13; do
    power_up switch
    wait_for "$cut" '[kernel] switch '
    power_cut "switch-$cut"
    # The cut may fall in the middle of a line: only whole ones count.
    switched="$switched$(sed -n 's/^\[kernel\] switch [0-9]* \([0-9a-f]\{32\}\)\r\{0,1\}$/\1/p' "$out/console-switch-$cut.log" |
        sort -u | tr '\n' ' ')"
    scripts="$scripts$switched"
    power_up show
    wait_for '[kernel] /var/etc holds:'
    power_cut "after-switch-$cut"
    now=$(sed -n 's/^\[kernel\] init script \([0-9a-f]*\) executable.*/\1/p' "$out/console-after-switch-$cut.log")
    check "a power cut after $cut switches leaves the old or the new init script, executable" \
        one_of "${now:-none}" "$scripts"
done
check "the switches wrote two scripts in turn" [ "$(echo $switched | tr ' ' '\n' | sort -u | wc -l)" -eq 2 ]

# The standard VGA under the bochs DRM driver: its framebuffer answers the
# menu's 16 bits per pixel and the image's 8 with success and stays at 32,
# at its own size, and shows nothing until a mode is set. The menu notices,
# draws the same picture as at 16 bits per pixel in the top left corner, and
# the chosen image starts.
# The top left corner of a screen to 5 bits a channel, the precision of the
# menu's 16-bit mode.
corner() { # name width height
    pngtopnm "$out/tv-$1.png" 2>/dev/null | pamcut 0 0 "$2" "$3" 2>/dev/null |
        pamfunc -shiftright 3 | md5sum
}
# The emulation copies what is drawn to the screen a moment later: screens
# are taken until the corner is the one the Cirrus VGA showed, for a while.
screen_as() { # name cirrus-name width height
    local n=0 want
    want=$(corner "$2" "$3" "$4")
    until screen "$1" && [ "$(corner "$1" "$3" "$4")" = "$want" ]; do
        n=$((n + 1))
        [ $n -lt 25 ] && running || return 1
        sleep 0.2
    done
}
all_black() { [ "$(ppmhist -noheader | cut -f1 | tr -s ' ')" = " 0 0 0" ]; }
outside_black() { # name
    local ppm=$work/$1.ppm
    pngtopnm "$out/tv-$1.png" >"$ppm" 2>/dev/null &&
        pamcut -left 720 "$ppm" | all_black && pamcut -top 576 "$ppm" | all_black
}
tv="-vga std"
make_flash "" -1
make_medium ext2
power_up
wait_for 'boxlcd: picture 1' && lcd drm-menu
screen_as drm-menu menu 720 576
drm_menu=$?
key remote 34
wait_for 'boxlcd: picture 2'
screen_as drm-down down 720 576
drm_down=$?
key front 6
wait_for '[image] Classic 2.1 started'
power_cut drm
check "drm: the TV is the bochs DRM framebuffer" console_has '[kernel] bochs-drmdrmfb starts at'
check "drm: with the Cirrus VGA the TV was cirrusfb all the same" \
    grep -q -F '[kernel] CL Picasso4 starts at' "$out/console-keys.log"
check "drm: the menu notices that 16 bits per pixel were not granted" \
    console_has '[FB-SET] <SetMode failed: wanted: 720x576x16, got 720x576x32>'
check "drm: and draws at 32 bits per pixel" console_has '[Framebuffer] xRes:720 yRes:576 bpp:32'
check "drm: the menu is the Cirrus VGA's, in the top left corner" [ "$drm_menu" -eq 0 ]
check "drm: the rest of the screen is black" outside_black drm-menu
check "drm: down moves the choice as on the Cirrus VGA" [ "$drm_down" -eq 0 ]
check "drm: the LCD shows the menu" [ "$(lcd_dots drm-menu)" -gt 100 ]
check "drm: the image's 8 bits per pixel are not granted either" \
    console_has '[FB-SET] <SetMode failed: wanted: 720x576x8, got 720x576x32>'
check "drm: ok starts the chosen image" console_has '[image] Classic 2.1 started'

# A screen smaller than the menu's mode: the driver refuses the mode, and the
# menu is drawn in the driver's 640 x 480, set again so that it shows. The
# choice saved at the last power-up is the chosen one.
tv="-vga std -global VGA.xres=640 -global VGA.yres=480"
power_up
wait_for 'boxlcd: picture 1'
screen_as drm-small down 640 480
drm_small=$?
key front 6
wait_for '[image] Classic 2.1 started'
power_cut drm-small
tv="-vga cirrus"
small_shown() {
    [ "$drm_small" -eq 0 ] && [ "$(pngtopnm "$out/tv-drm-small.png" | head -c 15 | sed -n 2p)" = "640 480" ]
}
check "drm at 640 x 480: the mode is refused" \
    console_has '[FB-SET] <FBIOPUT_VSCREENINFO>: Invalid argument'
check "drm at 640 x 480: the screen shows the menu's corner in the driver's mode" small_shown
check "drm at 640 x 480: ok starts the chosen image" console_has '[image] Classic 2.1 started'

# The plug-in from the host's desktop, once the host is up for the Nth
# time; its window's tree saved as NAME.
open_plugin() { # N name
    wait_for "$1" '[HOST] up'
    host_key plugins ok
    wait_for "$1" 'starting plug-in' && tree "$2"
}
# Add Image in the plug-in's main window: the list offers backup.IMG, the
# name "backup" is proposed; down to OK, YES in the confirmation. Trees on
# the way are saved as PREFIXadd, PREFIXok and PREFIXconfirm.
add_image() { # prefix
    host_key ok && tree "$1add"
    host_key down down && tree "$1ok"
    host_key ok && tree "$1confirm"
    host_key left ok
}

# The typical life: with the boot menu off the box lands in the GUI host;
# the plug-in installs backup.IMG (the host quits with 2 for the installer,
# which unpacks the parts with our imgunpack, and comes back), Setup's Save
# switches the boot menu on in the jffs2 flash; the next power-up's menu
# lists "backup", the remote chooses it and the installed image's own rcS
# starts under chroot.
make_flash "" 30
# The unpack held half-way until the picture of its progress is taken, as
# in the demo: the release port lets it go on.
mv "$work/flash/bin/imgunpack" "$work/flash/bin/imgunpack.real"
cp "$here/../images/heldunpack.sh" "$work/flash/bin/imgunpack"
chmod 755 "$work/flash/bin/imgunpack"
flash_menu_off
make_medium_with_image ext2
BOOT_LIMIT=300 power_up
open_plugin 1 main && screen host
add_image ""
# While the installer unpacks, its progress program draws on the real
# framebuffer and LCD, and the outcome stays a few seconds. The host, slow
# to quit on the box's CPU, draws its last frame after the progress's first
# pictures; the progress program puts its picture back. The half-way
# picture is taken once the host has quit and the TV shows the progress
# again: the points the progress program itself judges by, its background
# in two corners and its bar's frame.
tv_pixel() { # name x y
    pngtopnm "$out/tv-$1.png" 2>/dev/null | pnmcut "$2" "$3" 1 1 | pnmtoplainpnm | tail -n 1 |
        tr -s ' \t' ' ' | sed 's/^ //; s/ $//'
}
progress_shown() {
    [ "$(tv_pixel life-installing 0 0)" = "16 32 72" ] &&
        [ "$(tv_pixel life-installing 719 575)" = "16 32 72" ] &&
        [ "$(tv_pixel life-installing 110 300)" = "240 240 240" ]
}
if wait_for '[instprogress] backup: 50 % unpacked' && wait_for '[box] GUI host exited with 2'; then
    until screen life-installing && progress_shown; do running || break; sleep 0.5; done
fi
lcd life-installing
release
wait_for '[instprogress] backup: installed' && screen life-installed && lcd life-installed
# The host back after the installer; Setup: down to Save.
open_plugin 2 main-again
host_key down down down ok && tree setup
host_key down down down down down && tree save
host_key ok && tree saved
host_key exit
wait_for 2 'returned 0'
power_cut life-install
# The display stays untouched until the installer's progress draws on it:
# the boot menu did not run.
# The boot menu would draw on the front display before the host is up; the
# host draws there itself once it is.
menu_stayed_off() {
    console_has '[HOST] up' && awk '/\[HOST\] up/ { exit 0 } /boxlcd: picture/ { exit 1 }' \
        "$work/console.log"
}
check "life: the host came up with the boot menu off" menu_stayed_off
check "life: the plug-in's main window" tree_has main 'eWindow text="Functions"'
check "life: the host's screen with the plug-in open is drawn" \
    [ "$(pngtopnm "$out/tv-host.png" 2>/dev/null | ppmhist -noheader | wc -l)" -gt 2 ]
check "life: Add Image offers backup.IMG and proposes backup" \
    eval 'tree_has add "> \"backup.IMG\"" && tree_has add "eTextInputField text=\"backup\""'
check "life: the confirmation asks" tree_has confirm 'eMessageBox text="Install Image?"'
check "life: the host quit with 2 for the installer" console_has '[box] GUI host exited with 2'
check "life: the installer filled the image" console_has '[instimg] installed /var/mnt/usb/fwpro/backup'
check "life: the host came back by itself" [ "$(console_count '[HOST] up')" -ge 2 ]
check "life: the progress program showed the unpack and its outcome" \
    eval "console_has '[instprogress] installing backup' && console_has '[instprogress] backup: installed'"
check "life: the host came back only after the outcome" [ "$(grep -n -e '^\[HOST\] up' \
    -e 'instprogress\] backup: installed' "$work/console.log" | sed -n 2p | grep -c installed)" = 1 ]
check "life: the TV showed the unpack half-way" eval 'progress_shown &&
    differ "$out/tv-life-installing.png" "$out/tv-life-installed.png"'
check "life: the LCD showed the unpack half-way" [ "$(lcd_dots life-installing)" -gt 20 ]
check "life: the TV showed the outcome" differ "$out/tv-host.png" "$out/tv-life-installed.png"
check "life: the LCD showed the outcome" [ "$(lcd_dots life-installed)" -gt 20 ]
check "life: the installed image has its rcS and its programs" \
    eval 'medium_cat /fwpro/backup/etc/init.d/rcS | grep -q "installed from backup.IMG" &&
        on_medium /fwpro/backup/bin busybox'
check "life: the image file, the parts and the work folder are gone" \
    eval 'on_medium / fwpro && ! on_medium / backup.IMG && ! on_medium / cramfs.img &&
        ! on_medium / squashfs.img && ! on_medium /fwpro "\.installing-image\..*"'
check "life: Setup lists the USB stick" tree_has setup '> "USB Stick"'
check "life: Save closed the setup window" eval '! tree_has saved "eWindow text=\"Setup\""'

# The next power-up: the boot menu on the framebuffer, down to "backup" (the
# flash, the image folder's one, then the firmware folder's in directory
# order), ok. Each key goes once the page before it is shown; the menu's
# timeout (Setup's, at most 19 s) runs with the host's clock while the box
# waits, so no key comes too late however slow the host is.
at=$(medium_ls /fwpro | grep -v '^\.\.\?$' | grep -nx backup | cut -d: -f1)
icount=shift=0 power_up
wait_for 'boxlcd: picture 1' && screen life-menu
for i in $(seq $((at + 1))); do
    key remote 34
    wait_for $((i + 1)) 'boxlcd: picture '
done
key remote 37
wait_for '[image] backup'
power_cut life-boot
check "life: Save switched the boot menu on: the next power-up shows it" console_has 'boxlcd: picture 1'
check "life: backup's own rcS started" console_has '[image] backup (installed from backup.IMG) started'
power_up show
wait_for '[kernel] /var/etc holds:'
power_cut life-after
check "life: the choice is remembered" \
    grep -q 'selentry=/var/mnt/usb/fwpro/backup ' "$out/console-life-after.log"

# A FAT stick, as most are, holds no links: the plug-in asks the stick
# itself (a link tried in the work folder beside the image folder) and
# refuses the image before the user interface goes down. The stick stays
# as it was: the image file, no work folder, no parts, no tries, no log.
make_flash "" 30
flash_menu_off
make_medium_with_image vfat
BOOT_LIMIT=300 power_up
open_plugin 1 fat-main
add_image fat-
tree fat-refused
power_cut life-fat
check "FAT: the plug-in refuses the image: the medium cannot hold it" \
    tree_has fat-refused 'text="Error: -11\nThe medium cannot hold the links'
check "FAT: the host stayed up, no installer ran" \
    eval '[ "$(console_count "[HOST] up")" -eq 1 ] && lacks "[instimg]"'
check "FAT: the image file stays, nothing is left beside it" \
    eval 'on_medium / backup.IMG && ! on_medium / cramfs.img && ! on_medium / squashfs.img &&
        on_medium /fwpro testing && ! on_medium /fwpro backup &&
        ! on_medium /fwpro "\.installing-image\..*" && ! on_medium / instimg.log'

# Skin keys on the remote: skin+ and skin- change the skin on the TV; ok
# saves the choice in the flash with the image's, and the next power-up's
# menu has that skin.
make_flash "" -1
make_medium ext2
power_up
wait_for 'boxlcd: picture 1' && screen skin-first
key remote 35
wait_for 2 'boxlcd: picture ' && screen skin-next
key remote 36
wait_for 3 'boxlcd: picture ' && screen skin-back
key remote 36
wait_for 4 'boxlcd: picture ' && screen skin-previous
key front 6
wait_for '[box] flash init script ended'
power_cut skins
power_up
wait_for 'boxlcd: picture 1' && screen skin-remembered
power_cut skin-remembered
check "skins: skin+ changes the skin on the TV" differ "$out/tv-skin-first.png" "$out/tv-skin-next.png"
check "skins: skin- goes back to the first" cmp -s "$out/tv-skin-first.png" "$out/tv-skin-back.png"
check "skins: skin- again to the one before it, another again" \
    eval 'differ "$out/tv-skin-previous.png" "$out/tv-skin-first.png" &&
        differ "$out/tv-skin-previous.png" "$out/tv-skin-next.png"'
check "skins: the skin chosen is saved in the flash for the next power-up" \
    cmp -s "$out/tv-skin-previous.png" "$out/tv-skin-remembered.png"

# The release archive's install.sh on the box's BusyBox and jffs2 flash
# (init, "dist"): install over an init script that is a link into a folder
# of the firmware's own, Save, a firmware update that rewrites the script,
# uninstall.
make_flash "" -1
make_medium_adding "$box/multiboot.tar.gz"
power_up dist
wait_for '[kernel] flash before'
power_cut dist
updated=$(printf '#!/bin/sh\necho "[box] flash init script"\necho "[box] a firmware update"\n/bin/fwpro-start\n' |
    md5sum | cut -c1-32)
for step in install save uninstall; do
    check "dist: $step ends with 0" console_has "[kernel] $step ended with 0"
done
check "dist: the init script is still the firmware's link" console_has '[kernel] init link rc/init'
check "dist: only the boot menu's line is gone, the firmware's change stays, executable" \
    console_has "[kernel] init script $updated executable"
check "dist: the rest of the flash is byte for byte as before the install" \
    eval "grep -q '^\[kernel\] flash before \([0-9a-f]\{32\}\) after \1' '$out/console-dist.log'"

# Hostile parts on the real kernel: cramfs parts whose names climb out of
# the image folder to the flash's init script (the name patched into a part
# made by mkfs.cramfs, with and without its checksum put right), handed to
# imgunpack beside a good squashfs part; and squashfs parts beside a good
# cramfs part that holds "etc/init.d/rcS": one whose name climbs out (patched
# into tables mksquashfs left uncompressed), one whose link "etc" leads to
# the flash's "/var/etc" for the cramfs part's rcS to be written through, and
# one whose tables make a folder hold the root again, a loop with no end.
# Each is refused and the flash stays byte for byte as it was.
hostile_parts() {
    local tree=$work/hostile-tree dir=$work/hostile
    rm -rf "$tree" "$dir" && mkdir -p "$tree/etc" "$dir"
    echo evil >"$tree/etc/aaaaaaaaaaaaaaaaaaaaaaaa"
    mkfs.cramfs -N big "$tree" "$dir/plain.cramfs" >/dev/null
    local rcs=$work/hostile-rcs
    rm -rf "$rcs" && mkdir -p "$rcs/etc/init.d"
    printf '#!/bin/sh\necho harm\n' >"$rcs/etc/init.d/rcS"
    mkfs.cramfs -N big "$rcs" "$dir/good.cramfs" >/dev/null
    mkdir -p "$tree/loooooooooooooooop"
    mksquashfs "$tree" "$dir/plain.squashfs" -noappend -all-root -quiet -noI -noD -noF -noX >/dev/null
    rm -rf "$rcs" && mkdir -p "$rcs" && ln -s /var/etc "$rcs/etc"
    mksquashfs "$rcs" "$dir/linked.squashfs" -noappend -all-root -quiet >/dev/null
    # Same length: the name's bytes are replaced where they lie; the second
    # copy has its checksum put right, which is no defence either.
    /usr/bin/python3 - "$dir" <<'PY'
import struct, sys, zlib
d = sys.argv[1]
b = bytearray(open(d + '/plain.cramfs', 'rb').read())
b = bytearray(b.replace(b'aaaaaaaaaaaaaaaaaaaaaaaa', b'../../../../var/etc/init'))
open(d + '/climbing.cramfs', 'wb').write(bytes(b))
b[32:36] = b'\0\0\0\0'
b[32:36] = (zlib.crc32(bytes(b)) & 0xffffffff).to_bytes(4, 'big')
open(d + '/climbing-crc.cramfs', 'wb').write(bytes(b))
# The squashfs part's tables, uncompressed: a name climbing out, and a
# folder's entry pointing at the root folder's inode (one metadata block
# holds them all in so small a tree).
b = bytearray(open(d + '/plain.squashfs', 'rb').read())
open(d + '/climbing.squashfs', 'wb').write(
    bytes(b.replace(b'aaaaaaaaaaaaaaaaaaaaaaaa', b'../../../../var/etc/init')))
root = struct.unpack_from('<Q', b, 32)[0]
assert root >> 16 == 0
at = b.find(b'loooooooooooooooop')
struct.pack_into('<H', b, at - 8, root & 0xffff)
open(d + '/loop.squashfs', 'wb').write(bytes(b))
PY
    rm "$dir/plain.cramfs" "$dir/plain.squashfs"
    mksquashfs "$tree" "$dir/good.squashfs" -noappend -all-root -quiet >/dev/null
    debugfs -w -R "mkdir /hostile" "$work/medium.img" >/dev/null 2>&1
    for f in "$dir"/*; do
        debugfs -w -R "write $f /hostile/${f##*/}" "$work/medium.img" >/dev/null 2>&1
    done
}
# An installation whose reads fail half-way, as on a stick going bad: the
# parts of backup.IMG in the work folder Add Image leaves, over the image
# "backup", and the emulator's blkdebug failing every read of one sector in
# the middle of the squashfs part's data.
read_error_parts() {
    local w=/fwpro/.installing-image.backup used bs block
    head -c 1179648 "$box/backup.IMG" >"$work/re-cramfs.img"
    tail -c +1179649 "$box/backup.IMG" >"$work/re-squashfs.img"
    printf '%s\n' "mkdir $w" "write $work/re-cramfs.img $w/cramfs.img" \
        "write $work/re-squashfs.img $w/squashfs.img" | debugfs -w -f - "$work/medium.img" >/dev/null 2>&1
    # The part's bytes used (its superblock, little-endian at byte 40), and
    # the medium's block under the middle of them.
    used=$(/usr/bin/python3 -c 'import struct, sys; print(struct.unpack_from("<Q", open(sys.argv[1], "rb").read(48), 40)[0])' "$work/re-squashfs.img")
    bs=$(dumpe2fs -h "$work/medium.img" 2>/dev/null | sed -n 's/^Block size: *//p')
    block=$(debugfs -R "bmap $w/squashfs.img $((used / 2 / bs))" "$work/medium.img" 2>/dev/null)
    printf '[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%s"\nonce = "off"\n' \
        $((block * bs / 512)) >"$work/blkdebug.conf"
    medium_file=blkdebug:$work/blkdebug.conf:$work/medium.img
}
make_flash "" -1
make_medium ext2
hostile_parts
read_error_parts
power_up hostile
wait_for '[kernel] flash after'
power_cut hostile
medium_file=
flash_before=$(sed -n 's/^\[kernel\] flash before \([0-9a-f]*\).*/\1/p' "$out/console-hostile.log")
flash_after=$(sed -n 's/^\[kernel\] flash after \([0-9a-f]*\).*/\1/p' "$out/console-hostile.log")
for part in climbing.cramfs climbing-crc.cramfs climbing.squashfs linked.squashfs loop.squashfs; do
    check "hostile: the unpack of $part is refused" \
        eval "grep -q '^\[kernel\] unpack of $part ended with [1-9]' '$out/console-hostile.log'"
done
check "hostile: the flash is byte for byte as it was" \
    eval '[ -n "$flash_before" ] && [ "$flash_before" = "$flash_after" ]'
# (".installing-image.backup" is the read-errors case's own parts folder.)
check "hostile: no image and no work folder is left" \
    eval "grep -q '^\[kernel\] fwpro holds: ' '$out/console-hostile.log' &&
        ! grep '^\[kernel\] fwpro holds: ' '$out/console-hostile.log' | grep -q hostile"
backup_before=$(sed -n 's/^\[kernel\] backup before \([0-9a-f]* [0-9a-f]*\).*/\1/p' "$out/console-hostile.log")
backup_after=$(sed -n 's/^\[kernel\] backup after \([0-9a-f]* [0-9a-f]*\).*/\1/p' "$out/console-hostile.log")
check "read errors: the medium's reads failed during the unpack" console_has 'I/O error'
check "read errors: the installation fails" \
    console_has '[instimg] installation into /var/mnt/usb/fwpro/backup failed, the image file is kept'
check "read errors: the old image stays as it was" \
    eval '[ -n "$backup_before" ] && [ "$backup_before" = "$backup_after" ]'
grep '^\[instimg\] imgunpack: ' "$out/console-hostile.log" | sed 's/^/read errors: /' 

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
