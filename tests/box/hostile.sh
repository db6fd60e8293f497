#!/bin/sh
# A medium prepared to do harm, as anyone can prepare one on a PC: the box
# still boots the remembered (or the fallback) image within its timeout, the
# flash's init script stays as it was, the boot menu's peak memory stays
# small (also with very many skins) and the configuration keeps exactly its
# eight lines.
SRC=$1 BUILD=$2
# The box with very many entries keeps its medium in memory (tens of
# thousands of folders take a minute to remove from a disk): this script
# runs in a mount namespace of its own, whose end takes that memory away.
[ -n "${HOSTILE_OWN_MOUNTS:-}" ] ||
    exec env HOSTILE_OWN_MOUNTS=1 unshare --mount --propagation private sh "$0" "$@"
. "$SRC/tests/box/boxlib.inc"
skins=/var/tuxbox/config/enigma/boot
LF='
'
evil="x${LF}mountpoint=${LF}"

# The flash's init script of these boxes records the boot menu's peak memory
# and caps its address space, so that a runaway read ends inside the box
# rather than on the machine that runs the tests. A sanitized program
# reserves terabytes of address space for its shadow memory at its start:
# no cap there (its runtime reports a runaway allocation itself).
cap='ulimit -v 1048576'
[ -n "$SANITIZED" ] && cap=':'
flash_init='#!/bin/sh
echo "[box] flash init script"
'"$cap"'
/bin/time -v -o /tmp/pickstart.mem /bin/pickstart && /tmp/bm.sh'

# Every case starts from a box of its own, a copy of one assembled once.
new_box hostile
pristine=$BOX
hostile_box() { # name
    new_box "hostile-$1" "$pristine"
    printf '%s\n' "$flash_init" >"$ROOT/var/etc/init"
    mknod "$ROOT/dev/zero" c 1 5 || { echo "no device node can be made in $ROOT/dev" >&2; exit 1; }
}
# The peak as the box's time tool reports it. Its unit differs between
# BusyBox versions (some report four times the kilobytes), so a boot is only
# ever compared with a plain boot measured the same way.
peak() {
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$ROOT/tmp/pickstart.mem" 2>/dev/null
}
started() { # image dir under the medium, or "flash"
    if [ "$1" = flash ]; then
        console_has "booting flash image..." && [ -z "$(started_images)" ]
    else
        [ "$(started_images)" = "$1" ]
    fi
}
# A plain boot needs some 8 MiB; a quarter more is room for a second
# picture, far below what any runaway read takes. AddressSanitizer keeps
# freed memory in quarantine, so its peak grows with every allocation ever
# made rather than with what is held: the plain build's figures decide.
peak_small() {
    local now
    case $SANITIZED in *address*) return 0 ;; esac
    now=$(peak)
    [ -n "$now" ] && [ "$now" -le $((plain + plain / 4)) ] || {
        echo "peak memory ${now:-unknown}, a plain boot's $plain" >&2
        return 1
    }
}
# What every hostile boot must show.
verify() { # what expected-start
    check "$1: $2 starts" started "$2"
    check "$1: the flash's init script is unchanged" [ "$(cat "$ROOT/var/etc/init")" = "$flash_init" ]
    check "$1: peak memory as small as a plain boot's" peak_small
    check "$1: the configuration has its eight lines" [ "$(wc -l <"$CONF")" -eq 8 ]
    check "$1: the mount point is kept" [ "$(grep ^mountpoint= "$CONF" | tail -n 1)" = mountpoint=/var/mnt/usb ]
}
# The medium's one skin, stick.skin, is the last in the skin list: from a
# configured skin that is not listed, skin- goes there. The timeout leaves
# the key ample time to arrive on a busy machine; the key restarts it, and it
# must then run out while the key's skin is being read.
skin_key_onto() { # what
    set_config /var/mnt/usb/image/classic 8 none.skin
    boot_box lcd 1 key skin-
    verify "skin key onto $1" image/classic
    check "skin key onto $1: the key reached it" conf_has skin-name=stick.skin
}
random_skin() { # what: with the medium's skins alone to choose from
    rm -f "$ROOT$skins"/*.skin
    set_config /var/mnt/usb/image/classic 1 blank.skin 1
    boot_box
    verify "random skin $1" image/classic
}

hostile_box plain
set_config /var/mnt/usb/image/classic 1
boot_box
plain=$(peak)
check "a plain boot records its peak memory" [ -n "$plain" ]
plain=${plain:-0}
echo "plain boot: peak memory $plain"
verify "plain medium" image/classic

# Files the menu reads that are no files.
hostile_box name-fifo
rm "$MEDIUM/fwpro/testing/imagename"
mkfifo "$MEDIUM/fwpro/testing/imagename"
set_config /var/mnt/usb/image/classic 1
boot_box
verify "an imagename that is a named pipe" image/classic

hostile_box name-zero
ln -sf /dev/zero "$MEDIUM/image/classic/imagename"
set_config /var/mnt/usb/image/classic 1
boot_box
verify "an imagename linked to /dev/zero" image/classic

hostile_box key-skin-fifo
rm "$MEDIUM/boot/skins/stick.skin"
mkfifo "$MEDIUM/boot/skins/stick.skin"
skin_key_onto "a skin that is a named pipe"

hostile_box key-skin-zero
ln -sf /dev/zero "$MEDIUM/boot/skins/stick.skin"
skin_key_onto "a skin linked to /dev/zero"

hostile_box key-picture-fifo
rm "$MEDIUM/boot/skins/stick.png"
mkfifo "$MEDIUM/boot/skins/stick.png"
skin_key_onto "a skin whose picture is a named pipe"

hostile_box random-skin-zero
ln -sf /dev/zero "$MEDIUM/boot/skins/stick.skin"
random_skin "linked to /dev/zero"
check "the random skin was that link" conf_has skin-name=stick.skin

hostile_box random-picture-fifo
rm "$MEDIUM/boot/skins/stick.png"
mkfifo "$MEDIUM/boot/skins/stick.png"
random_skin "whose picture is a named pipe"

# The image's start script "go".
hostile_box go-link
ln -s /var/etc/init "$MEDIUM/fwpro/testing/go"
set_config /var/mnt/usb/fwpro/testing 1
boot_box
verify "go linked to the flash's init script" fwpro/testing
check "go is a file of its own now" [ -f "$MEDIUM/fwpro/testing/go" ] && [ ! -L "$MEDIUM/fwpro/testing/go" ]

hostile_box go-fifo
mkfifo "$MEDIUM/fwpro/testing/go"
set_config /var/mnt/usb/fwpro/testing 1
boot_box
verify "go as a named pipe" fwpro/testing

# Names with line feeds are not offered: down from the remembered image
# comes round to the flash entry.
hostile_box image-name-lf
rm -rf "$MEDIUM/fwpro"/*
mkdir "$MEDIUM/fwpro/$evil"
set_config /var/mnt/usb/image/classic 30
boot_box lcd 1 key down key ok
verify "an image directory named with a line feed" flash

hostile_box skin-name-lf
mv "$MEDIUM/boot/skins/stick.skin" "$MEDIUM/boot/skins/$evil.skin"
rm "$MEDIUM/boot/skins/stick.png"
set_config /var/mnt/usb/image/classic 30 none.skin
boot_box lcd 1 key skin- key ok
verify "skin key with a skin named with a line feed" image/classic

hostile_box random-skin-lf
mv "$MEDIUM/boot/skins/stick.skin" "$MEDIUM/boot/skins/$evil.skin"
random_skin "among skins named with a line feed only"
check "no skin was offered, so the configured one stays" conf_has skin-name=blank.skin

# Very many entries, named near the longest a name can be: the boot menu's
# memory stays that of a plain boot. Made once, in memory.
hostile_box many
mount -t tmpfs many "$MEDIUM" && cp -a "$pristine/medium/." "$MEDIUM/" || exit 1
long=$(printf '%0240d' 0)
(cd "$MEDIUM/boot/skins" && seq -f "%05g$long.skin" 20000 | xargs touch)
set_config /var/mnt/usb/image/classic 1
boot_box
verify "20,000 skins" image/classic
echo "20,000 skins: peak memory $(peak)"
(cd "$MEDIUM/fwpro" && seq -f "%05g$long" 20000 | xargs mkdir)
boot_box
verify "20,000 image folders and 20,000 skins" image/classic
echo "20,000 image folders and 20,000 skins: peak memory $(peak)"

# A configuration kept elsewhere through a link stays linked.
hostile_box conf-link
set_config /var/mnt/usb/fwpro/gone 1
mv "$CONF" "${CONF%/*}/kept.conf"
ln -s kept.conf "$CONF"
boot_box
verify "pickstart.conf as a link" flash
check "the link is still a link to its file" [ "$(readlink "$CONF")" = kept.conf ]
check "the linked file holds the choice" conf_has selentry=

finish
