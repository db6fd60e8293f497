#!/bin/sh
# Assembles a throwaway emulated box in BOXDIR:
#   BOXDIR/root    the box's root file system: BusyBox as its shell and tools,
#                  our programs with the libraries they need, the font, the
#                  fallback skin, the flash partition as "/var" with its init
#                  script, and the device stand-ins
#   BOXDIR/medium  the USB stick, mounted at "/var/mnt/usb" when the box runs,
#                  holding sample images, each a small root file system
# What ships is installed from BUILD_DIR as "make install" lays it out. A
# build for another CPU (box-cpu.env in BUILD_DIR, see cmake/boxcpu.cmake)
# gets the PC's BusyBox all the same, and our programs run through the
# emulator inside the box (box/boxcpu.inc).
# BOXDIR is removed first, but only when it is a box this script made (it
# carries the mark below, or is empty or missing): a mistyped BOXDIR must
# never cost anyone a folder.
# usage: assemble.sh SRC_DIR BUILD_DIR BOXDIR
set -eu
[ $# -eq 3 ] || { echo "usage: assemble.sh SRC_DIR BUILD_DIR BOXDIR" >&2; exit 2; }
# Absolute from here on: the script works inside the box's root.
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
case $3 in
/*) box=$3 ;;
*) box=$(pwd)/$3 ;;
esac
root=$box/root medium=$box/medium
busybox=$(command -v busybox || echo /bin/busybox)
mark=.assembled-box

# A box from before the mark existed is recognised by what only this script
# puts together: BusyBox as the root's shell and the flash's init script.
made_here() {
    [ -f "$box/$mark" ] ||
        { [ -L "$box/root/bin/sh" ] && [ -f "$box/root/bin/busybox" ] &&
            [ -f "$box/root/var/etc/init" ] && [ -d "$box/medium" ]; }
}
if [ -L "$box" ] || { [ -e "$box" ] && [ ! -d "$box" ]; }; then
    echo "assemble.sh: $box is not a folder; not touching it" >&2
    exit 1
elif [ -d "$box" ] && [ -n "$(ls -A "$box")" ] && ! made_here; then
    echo "assemble.sh: $box holds files but is no box made by this script ($mark is" \
        "missing); not removing it" >&2
    exit 1
fi
rm -rf "$box"
mkdir -p "$root" "$medium"
echo "A box assembled by box/assemble.sh: the next run removes this folder." >"$box/$mark"
. "$src/box/boxcpu.inc"
cd "$root"
mkdir -p bin sbin etc/init.d tmp proc dev root share/fonts var/etc var/mnt/usb var/mnt/cf hdd \
    var/tuxbox/config/enigma/boot share/tuxbox/enigma/boot
chmod 1777 tmp

. "$src/box/copylibs.sh"

# BusyBox is the box's shell and every tool the scripts call.
copy_with_libs "$busybox" "$root" /bin/busybox
for applet in $(bin/busybox --list); do
    [ -e "bin/$applet" ] || ln -s busybox "bin/$applet"
done

# What ships (pickstart, the fallback skin and picture, the plug-in), as
# installed, then the box's tool and the device stand-ins preloaded into the
# box's processes. The box's dynamic loader preloads the stand-ins into every
# program of the flash system; an image's root has no such file, so its
# programs run bare.
DESTDIR=$root cmake --install "$build" --prefix / --strip >/dev/null
if [ -z "$BOX_EMULATOR" ]; then
    copy_with_libs "$root/bin/pickstart" "$root" /bin/pickstart
    copy_with_libs "$root/var/bin/imgunpack" "$root" /var/bin/imgunpack
    copy_with_libs "$root/var/bin/instprogress" "$root" /var/bin/instprogress
    [ -f "$build/bin/menuswitch" ] && copy_with_libs "$build/bin/menuswitch" "$root" /bin/menuswitch
    if [ -f "$build/lib/libboxdev.so" ]; then
        copy_with_libs "$build/lib/libboxdev.so" "$root" /lib/libboxdev.so
        echo /lib/libboxdev.so > etc/ld.so.preload
    fi
else
    emulated_programs "$build" "$root"
    # The installer's programs, started through the emulator as the others.
    for program in imgunpack instprogress; do
        mv "$root/var/bin/$program" "$root/bin/$program"
        copy_emulated "$root/bin/$program" "$root" "/bin/$program"
        wrap_emulated "$root" "$program"
        mv "$root/bin/$program" "$root/var/bin/$program"
    done
fi
# The plug-in's own libraries: the squashfs reader and its compressors.
for plugin in "$root"/var/tuxbox/plugins/kestrix.so.*; do
    [ -f "$plugin" ] || continue
    if [ -z "$BOX_EMULATOR" ]; then
        copy_with_libs "$plugin" "$root" "${plugin#"$root"}"
    else
        copy_emulated "$plugin" "$root" "${plugin#"$root"}"
    fi
done
# The compressors' libraries beyond zlib, which the plug-in and imgunpack
# open by name when an image file needs one (core/imagefile/codeclibs.cpp): no
# program's list of needed libraries brings them, the firmware has them
# beside zlib. (box.codeclibs takes them away again.)
if [ -z "$BOX_EMULATOR" ]; then
    libz=$(ldd "$build/bin/imgunpack" | awk '/libz\.so/ { print $3; exit }')
else
    libz=$(emulated_libs "$build/bin/imgunpack" | grep '/libz\.so' | head -n 1)
fi
for soname in $CODEC_LIBS; do
    from=$BOX_LIBS$(dirname "$libz")/$soname
    mkdir -p "$root$(dirname "$libz")"
    cp -L "$from" "$root$(dirname "$libz")/$soname"
done
# The GUI host (a stand-in, not shipped) with its skin, its message catalogue
# and our test plug-in; the product's plug-in came with the install.
if [ -f "$build/bin/guihost" ]; then
    if [ -z "$BOX_EMULATOR" ]; then
        copy_with_libs "$build/bin/guihost" "$root" /bin/guihost
    else
        copy_emulated "$build/bin/guihost" "$root" /bin/guihost
        wrap_emulated "$root" guihost
    fi
    mkdir -p share/tuxbox/guihost/skin var/tuxbox/plugins share/locale/de/LC_MESSAGES
    cp "$src"/host/skin/*.skin "$src"/host/skin/*.png share/tuxbox/guihost/skin/
    cp "$build/lib/plugins/testplugin.so" var/tuxbox/plugins/
    mo=$build/share/locale/de/LC_MESSAGES/guihost.mo
    [ -f "$mo" ] && cp "$mo" share/locale/de/LC_MESSAGES/
    # Under the plain "C" locale no text is translated: the host falls back
    # to C.UTF-8, in the byte order of the box's C library.
    mkdir -p usr/lib/locale
    cp -r "${BOX_LIBS:-}/usr/lib/locale/C.utf8" usr/lib/locale/
    cp "$src/box/rootfs/guihost" etc/init.d/guihost
    chmod 755 etc/init.d/guihost
fi

# The firmware's font.
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf share/fonts/pakenham.ttf
for f in "$src"/box/skins/flash/*; do
    [ -e "$f" ] && cp "$f" var/tuxbox/config/enigma/boot/
done

# The box's own start-up and the flash's init script with the boot-menu line.
cp "$src/box/rootfs/init" sbin/init
cp "$src/box/rootfs/rcS" etc/init.d/rcS
cp "$src/box/rootfs/flash-init" var/etc/init
chmod 755 sbin/init etc/init.d/rcS var/etc/init

# The flash partition stand-in: "mount -t jffs2 /dev/mtdblock/1 DIR" shows
# the flash (the running system's "/var") at DIR.
[ -f "$src/box/flash/install.sh" ] && sh "$src/box/flash/install.sh" "$root"
if [ -f "$src/box/standin/install.sh" ]; then
    sh "$src/box/standin/install.sh" "$root"
fi

# The medium with three sample images.
make_image() { # dir display-name
    sh "$src/box/images/mkroot.sh" "$src" "$medium/$1" "${2:-${1##*/}}" "$2"
}
mkdir -p "$medium/boot/skins"
for f in "$src"/box/skins/medium/*; do
    [ -e "$f" ] && cp "$f" "$medium/boot/skins/"
done
make_image image/classic "Classic 2.1"
make_image fwpro/backup ""
make_image fwpro/testing "Testing build"

# Installing from image files: the firmware's installer template (which
# runs our "/var/bin/imgunpack"), an image file and a file that only looks
# like one.
mkdir -p share/tuxbox/enigma/templates
cp "$src/box/images/instimg.tmp" share/tuxbox/enigma/templates/instimg.tmp
sh "$src/box/images/mkimg.sh" "$src" "$medium/backup.IMG" "backup (installed from backup.IMG)" backup
printf 'Not an image: notes kept beside the images.\n' > "$medium/notes.IMG"
