#!/bin/sh
# The release archive's install script in the emulated box (the PC build's
# files stand in for the box's): the box boots after the install and after
# the uninstall, a file already there is kept and comes back, and the
# uninstall leaves the flash byte for byte as it was before the install,
# also after the boot menu and the init script were changed in between.
# An init script without the boot menu's line, a link into a folder of the
# firmware's own and changed by the firmware after the install: the
# uninstall takes out only the line Save added and keeps the link; a linked
# configuration comes back where its link leads.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
CONSOLE=""
new_box dist
plugins=$ROOT/var/tuxbox/plugins

# A firmware with the boot menu and an older plug-in in the flash, and no
# skins and no installer's program there.
rm -f "$ROOT"/var/tuxbox/config/enigma/boot/*
rm -rf "$ROOT/var/bin"
echo "an older plug-in" >"$plugins/kestrix.so.0"
set_config /var/mnt/usb/image/classic 1

before=$(flash_state)

sh "$SRC/dist/mkdist.sh" "$SRC" "$BUILD" "$BOX/multiboot.tar.gz"
# Unpacking it leaves the folder it is unpacked into as it was.
mkdir -p "$BOX/unpack" && chmod 755 "$BOX/unpack"
tar -xzf "$BOX/multiboot.tar.gz" -C "$BOX/unpack"
check "the archive holds no entry for the folder it is unpacked into" \
    sh -c '! tar -tzf "$0" | grep -qx -e "\./" -e "\."' "$BOX/multiboot.tar.gz"
check "unpacking it keeps that folder's mode" [ "$(stat -c %a "$BOX/unpack")" = 755 ]
# Unpacked in the box's RAM, which each power-up empties.
run_script() {
    rm -rf "$ROOT/tmp/dist" && mkdir -p "$ROOT/tmp/dist" &&
        tar -xzf "$BOX/multiboot.tar.gz" -C "$ROOT/tmp/dist" &&
        in_box /bin/sh /tmp/dist/install.sh "$@" >"$BOX/script.log" 2>&1
}

# An archive built for another CPU (its plug-in's header says MIPS): the
# script refuses it, naming both CPUs, and changes nothing.
foreign() {
    rm -rf "$ROOT/tmp/dist" && mkdir -p "$ROOT/tmp/dist" &&
        tar -xzf "$BOX/multiboot.tar.gz" -C "$ROOT/tmp/dist" || return 1
    so=$ROOT/tmp/dist/var/tuxbox/plugins/kestrix.so.0
    printf '\002' | dd of="$so" bs=1 seek=5 conv=notrunc 2>/dev/null &&
        printf '\000\010' | dd of="$so" bs=1 seek=18 conv=notrunc 2>/dev/null &&
        ! in_box /bin/sh /tmp/dist/install.sh >"$BOX/script.log" 2>&1 &&
        grep -q "built for mips, but this box's CPU is .* (uname -m: $(in_box uname -m))" "$BOX/script.log"
}
check "an archive for another CPU is refused, naming the CPU found" foreign
check "and the flash is as it was" [ "$(flash_state)" = "$before" ]

check "install" run_script
check "the plug-in is in the flash" cmp -s "$plugins/kestrix.so.0" "$ROOT/tmp/dist/var/tuxbox/plugins/kestrix.so.0"
check "the host finds it by its link" [ "$(readlink "$plugins/kestrix.so")" = kestrix.so.0 ]
for program in imgunpack instprogress; do
    check "the installer's $program is in the flash" sh -c \
        "[ -x '$ROOT/var/bin/$program' ] && cmp -s '$ROOT/var/bin/$program' '$ROOT/tmp/dist/var/bin/$program'"
done
check "the skin is in the flash" [ -s "$ROOT/var/tuxbox/config/enigma/boot/blank.skin" ]
check "the older plug-in is kept" grep -rqx "an older plug-in" "$ROOT/var/tuxbox/multiboot"
check "a second install replaces only its own files" run_script
boot_box
check "after the install the box boots the remembered image" [ "$(started_images)" = image/classic ]
# What the plug-in's Setup does: the boot menu off in the init script, a
# new configuration.
in_box /bin/menuswitch FW
set_config /var/mnt/usb/fwpro/testing 5
check "the init script was changed" sh -c '! grep -q "^/bin/pickstart" "$0"' "$ROOT/var/etc/init"

check "uninstall" run_script uninstall
check "the flash is as it was before the install" [ "$(flash_state)" = "$before" ]
boot_box
check "after the uninstall the box boots the remembered image" [ "$(started_images)" = image/classic ]
nothing_left() { ! run_script uninstall && grep -q "nothing to uninstall" "$BOX/script.log"; }
check "a second uninstall finds nothing to do" nothing_left

mkdir -p "$ROOT/var/etc/rc"
printf '#!/bin/sh\necho "[box] flash init script"\n/bin/fwpro-start\n' >"$ROOT/var/etc/rc/init"
chmod 755 "$ROOT/var/etc/rc/init"
ln -sf rc/init "$ROOT/var/etc/init"
# The configuration kept elsewhere through a link as well.
mv "$CONF" "${CONF%/*}/kept.conf" && ln -s kept.conf "$CONF"
before=$(flash_state | grep -v '^\./etc/rc/init ')
check "install over a linked init script" run_script
# Save: the boot menu's line appended, the firmware's "fwpro" line off, a
# new configuration (written where the link leads).
in_box /bin/menuswitch BM
set_config /var/mnt/usb/fwpro/testing 7
check "Save added the boot menu's line" grep -qx "/bin/pickstart && /tmp/bm.sh" "$ROOT/var/etc/rc/init"
# A firmware update rewrites its script in place, keeping what it holds.
sed '2a echo "[box] a firmware update"' "$ROOT/var/etc/rc/init" >"$BOX/update" &&
    cat "$BOX/update" >"$ROOT/var/etc/rc/init"
check "uninstall of the linked init script" run_script uninstall
check "the init script is still the firmware's link" [ "$(readlink "$ROOT/var/etc/init")" = rc/init ]
expected=$(printf '#!/bin/sh\necho "[box] flash init script"\necho "[box] a firmware update"\n/bin/fwpro-start\n_')
check "only the boot menu's line is gone, the firmware's changes stay" \
    [ "$(cat "$ROOT/var/etc/rc/init"; echo _)" = "$expected" ]
check "the linked script stays executable" [ -x "$ROOT/var/etc/rc/init" ]
check "the rest of the flash is as it was" [ "$(flash_state | grep -v '^\./etc/rc/init ')" = "$before" ]

finish
