#!/bin/bash
# The box on the real kernel: each case boots the kernel built by kernel.sh
# in the PowerPC emulator with the box assembled by root.sh (the flash a
# jffs2 image on an MTD device over a disk, the medium a second disk with a
# real file system), drives it through the console, the key ports and the
# emulator's monitor, and prints PASS or FAIL per check and a closing count.
# Screens go to OUTDIR/tv-NAME.png. Every boot is cut off after a limit.
# usage: test.sh KERNEL_DIR BOXDIR OUTDIR
set -u
[ $# -eq 3 ] || { echo "usage: test.sh KERNEL_DIR BOXDIR OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
kernel=$(cd "$1" && pwd) box=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
work=$box/run
rm -rf "$work" && mkdir -p "$work"
passes=0 failures=0
BOOT_LIMIT=120
qemu_pid=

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

# The flash as the box's "/var" holds it, with this configuration, as a
# big-endian jffs2 image for an MTD device of 128 KiB erase blocks.
make_flash() { # selentry timeout
    rm -rf "$work/flash" && cp -a "$box/flash" "$work/flash"
    sh "$here/../boxconfig.sh" "$work/flash/tuxbox/config/enigma/pickstart.conf" "$1" "$2"
    mkfs.jffs2 -b -e 128KiB --pad=0x800000 -r "$work/flash" -o "$work/flash.img"
}
make_medium() { # ext2|vfat
    rm -f "$work/medium.img"
    if [ "$1" = ext2 ]; then
        mke2fs -q -t ext2 -d "$box/medium" "$work/medium.img" 32M
    else
        # A FAT medium has no links: one image, its tools as copies.
        rm -rf "$work/medium-fat" && mkdir -p "$work/medium-fat/fwpro"
        cp -rL "$box/medium/boot" "$work/medium-fat/"
        cp -rL "$box/medium/fwpro/testing" "$work/medium-fat/fwpro/"
        mkfs.vfat -C "$work/medium.img" 65536 >/dev/null
        mcopy -s -i "$work/medium.img" "$work/medium-fat/boot" "$work/medium-fat/fwpro" ::/
    fi
}

# power_up [RUN]: starts the box in the background; RUN tells the box's
# start-up what to do instead of the normal power-up (see init).
power_up() {
    rm -f "$work/console.log" "$work/qemu.pid" "$work"/*.in "$work"/*.out
    for p in remote front lcd mon; do mkfifo "$work/$p.in" "$work/$p.out"; done
    timeout -s KILL "$BOOT_LIMIT" qemu-system-ppc -M mac99 -m 256 -nographic -vga cirrus \
        -nic none -no-reboot -icount shift=0,sleep=off -rtc base=2000-01-01T00:00:00,clock=vm \
        -kernel "$kernel/obj/vmlinux" -initrd "$box/initramfs.gz" \
        -append "console=ttyPZ0 block2mtd.block2mtd=/dev/vda,128KiB norandmaps boxrun=${1:-box}" \
        -drive file="$work/flash.img",format=raw,if=none,id=flash -device virtio-blk-pci,drive=flash \
        -drive file="$work/medium.img",format=raw,if=none,id=medium -device virtio-blk-pci,drive=medium \
        -device virtio-serial-pci \
        -chardev pipe,id=remote,path="$work/remote" -device virtserialport,chardev=remote,name=remote \
        -chardev pipe,id=front,path="$work/front" -device virtserialport,chardev=front,name=front \
        -chardev pipe,id=lcd,path="$work/lcd" -device virtserialport,chardev=lcd,name=lcd \
        -chardev pipe,id=mon,path="$work/mon" -mon chardev=mon \
        -serial file:"$work/console.log" -pidfile "$work/qemu.pid" </dev/null >"$work/qemu.log" 2>&1 &
    qemu_pid=$!
    started=$SECONDS
}
running() { [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; }
# Pulls the plug: whatever the box had not written is lost. The emulator
# is killed itself, then the limit's watch over it ends.
power_cut() {
    if running; then
        # Before the emulator has written its pid, the watch passes a
        # termination on to it.
        if [ -s "$work/qemu.pid" ]; then
            kill -KILL "$(cat "$work/qemu.pid")" 2>/dev/null
        else
            kill -TERM "$qemu_pid" 2>/dev/null
        fi
    fi
    [ -n "$qemu_pid" ] && wait "$qemu_pid" 2>/dev/null
    qemu_pid=
    # Each boot's console is kept beside the screens.
    [ -f "$work/console.log" ] && cp "$work/console.log" "$out/console-$1.log"
}
trap 'power_cut exit; exit 1' INT TERM
trap 'power_cut exit >/dev/null 2>&1' EXIT

console_count() {
    local n
    n=$(grep -c -F -- "$1" "$work/console.log" 2>/dev/null)
    echo "${n:-0}"
}
console_has() { grep -q -F -- "$1" "$work/console.log" 2>/dev/null; }
differ() { [ -f "$1" ] && [ -f "$2" ] && ! cmp -s "$1" "$2"; }
lacks() { ! console_has "$1"; }
one_of() { case " $2 " in *" $1 "*) return 0 ;; esac; return 1; }
# wait_for [N] TEXT: until the console shows TEXT (N times), the box stops
# or the boot's limit passes.
wait_for() {
    local n=1
    [ $# -eq 2 ] && n=$1 && shift
    while [ "$(console_count "$1")" -lt "$n" ] && running; do sleep 0.1; done
    [ "$(console_count "$1")" -ge "$n" ]
}
monitor() { printf '%s\n' "$*" >"$work/mon.in"; }
# The TV as the framebuffer shows it, from the emulator's display.
screen() { # name
    local ppm=$work/screen.ppm
    rm -f "$ppm"
    monitor screendump "$ppm"
    # The dump is written while we look: done once it converts whole.
    until pnmtopng "$ppm" >"$out/tv-$1.png" 2>/dev/null; do
        running || return 1
        sleep 0.2
    done
}
# The front display as our LCD device shows it: 8 pages of 120 bytes, bit k
# of a byte the dot k rows below its page's top, as a black-on-white PNG.
lcd() { # name
    printf '\n' >"$work/lcd.in"
    timeout 30 head -c 960 "$work/lcd.out" >"$work/lcd.bin"
    [ "$(stat -c %s "$work/lcd.bin")" -eq 960 ] || return 1
    od -An -v -tu1 -w120 "$work/lcd.bin" | awk '
        { for (x = 1; x <= NF; x++) page[NR - 1, x - 1] = $x }
        END {
            print "P1\n120 64"
            for (y = 0; y < 64; y++) {
                line = ""
                for (x = 0; x < 120; x++)
                    line = line int(page[int(y / 8), x] / 2 ^ (y % 8)) % 2 " "
                print line
            }
        }' | pnmtopng >"$out/lcd-$1.png"
}
# Dots the last LCD picture shows.
lcd_dots() { pngtopnm "$out/lcd-$1.png" 2>/dev/null | pnmtoplainpnm | tail -n +3 | tr -cd 1 | wc -c; }
# A key record as the box's drivers deliver it: 2 bytes, big-endian.
key() { # remote|front value
    printf "\\x$(printf %02x $(($2 >> 8)))\\x$(printf %02x $(($2 & 255)))" >"$work/$1.in"
}

echo "kernel box: $(basename "$kernel")/obj/vmlinux, the box in $box, screens in $out"

# Power-up with the timeout: the remembered image starts, on both media.
for fs in ext2 vfat; do
    make_flash /var/mnt/usb/fwpro/testing 1
    make_medium $fs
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
    switched="$switched$(sed -n 's/^\[kernel\] switch [0-9]* \([0-9a-f]*\).*/\1/p' "$out/console-switch-$cut.log" |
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

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
