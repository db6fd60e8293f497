#!/bin/sh
# A firmware whose only compression library is zlib: no program of ours
# names xz's, LZO's, LZ4's or Zstandard's library as needed, so in a box
# without them the plug-in still loads, offers image files, refuses an LZ4
# image before the host quits, naming the compressor, and installs a gzip
# one; imgunpack names the library it lacks.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
. "$SRC/box/copylibs.sh"
CONSOLE=""

for f in "$BUILD/lib/kestrix.so" "$BUILD/bin/pickstart" "$BUILD/bin/imgunpack"; do
    needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for lib in $CODEC_LIBS; do
        check "${f##*/} does not need $lib" sh -c "! printf '%s\n' \"\$0\" | grep -qx '$lib'" "$needed"
    done
done
check "kestrix.so needs zlib" sh -c "readelf -d '$BUILD/lib/kestrix.so' | grep -q 'NEEDED.*libz\.so'"

new_box codeclibs
. "$SRC/tests/box/pluginlib.inc"
for lib in $CODEC_LIBS; do
    find "$ROOT" -name "$lib*" -exec rm -f {} +
    check "the box has no $lib" [ -z "$(find "$ROOT" -name "$lib*")" ]
done
rm -f "$MEDIUM/backup.IMG" "$MEDIUM/notes.IMG"

# An LZ4 image: refused with the compressor's name, the host stays up and
# nothing on the medium changes.
SQUASHFS_COMP=lz4 sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/fast.IMG" fast fast
before=$(medium_state)
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key ok tree add \
    key down key down key ok key left key ok tree refused key ok key exit log 1 "returned 0"
check "the plug-in loaded" console_has "starting plug-in"
check "Add Image offers fast.IMG" tree_has add '> "fast.IMG"'
check "the LZ4 image is refused, naming its compressor" \
    tree_has refused 'text="Error: -12\nThis image is packed with LZ4, and the box lacks'
check "the host did not quit" sh -c "! printf '%s' \"\$0\" | grep -q 'exited with 2'" "$CONSOLE"
check "nothing on the medium changed" [ "$(medium_state)" = "$before" ]

# The installer's program, handed the LZ4 image's parts all the same.
dd if="$MEDIUM/fast.IMG" of="$MEDIUM/c.img" bs=1024 count=1152 2>/dev/null
dd if="$MEDIUM/fast.IMG" of="$MEDIUM/s.img" bs=1024 skip=1152 2>/dev/null
why=$(in_box /var/bin/imgunpack /var/mnt/usb/fwpro/fast /var/mnt/usb/c.img /var/mnt/usb/s.img 2>&1)
status=$?
check "imgunpack fails" [ "$status" -ne 0 ]
check "and names the library it lacks" sh -c "printf '%s' \"\$0\" | grep -q 'packed with LZ4, and this box lacks its library liblz4.so.1'" "$why"
check "no image folder is left" [ ! -e "$MEDIUM/fwpro/fast" ]
rm -f "$MEDIUM/fast.IMG" "$MEDIUM/c.img" "$MEDIUM/s.img"

# A gzip image installs; the host comes back.
SQUASHFS_COMP=gzip sh "$SRC/box/images/mkimg.sh" "$SRC" "$MEDIUM/plain.IMG" plain plain
boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" key ok tree add \
    key down key down key ok key left key ok log 2 "[HOST] up"
check "Add Image offers plain.IMG" tree_has add '> "plain.IMG"'
check "the installer filled the image" console_has "[instimg] installed /var/mnt/usb/fwpro/plain"
check "with its programs" [ -x "$MEDIUM/fwpro/plain/bin/busybox" ]
check "the host came back" [ "$(host_ups)" -eq 2 ]
finish
