#!/bin/sh
# Assembles the box for the real kernel in BOXDIR from the PowerPC install
# (INSTALL_DIR, from "make install-ppc"), the PowerPC build tree, BusyBox and
# the kernel tree (KERNEL_DIR, kernel.sh and busybox.sh):
#   BOXDIR/initramfs.gz  the box's root: BusyBox, our programs and the
#                        libraries they load, the font, the fallback skin,
#                        the box's start-up, our key and LCD modules
#   BOXDIR/flash         what the flash's partition ("/var") holds at first:
#                        its init script, skins, the plug-ins
#   BOXDIR/medium        the medium's files: three sample images' roots
#   BOXDIR/backup.IMG    an image file for the box to install
#   BOXDIR/multiboot.tar.gz  the release archive (dist/mkdist.sh)
#   BOXDIR/bigimage      the two parts of a large image, for bench.sh
#   BOXDIR/hostkeys      the GUI host's key codes by name ("NAME CODE")
# usage: root.sh SRC_DIR INSTALL_DIR PPC_BUILD KERNEL_DIR BOXDIR
set -eu
[ $# -eq 5 ] || { echo "usage: root.sh SRC_DIR INSTALL_DIR PPC_BUILD KERNEL_DIR BOXDIR" >&2; exit 2; }
src=$(cd "$1" && pwd) install=$(cd "$2" && pwd) ppc=$(cd "$3" && pwd) kernel=$(cd "$4" && pwd)
mkdir -p "$5"
box=$(cd "$5" && pwd)
host=powerpc-linux-gnu
busybox=$kernel/busybox/busybox
root=$box/root flash=$box/flash medium=$box/medium
rm -rf "$root" "$flash" "$medium" "$box/modules"

# Our modules, built against the kernel tree outside the source folder.
cp -r "$src/box/kernel/modules" "$box/modules"
make -s -C "$kernel/obj" ARCH=powerpc CROSS_COMPILE=$host- M="$box/modules" modules >"$box/modules.log" 2>&1 ||
    { cat "$box/modules.log" >&2; exit 1; }

mkdir -p "$root" && cd "$root"
mkdir -p bin sbin etc/init.d lib/modules proc sys dev tmp var root share/fonts hdd
cp "$box"/modules/*.ko lib/modules/
cp "$busybox" bin/busybox
for applet in $(qemu-ppc-static bin/busybox --list); do
    [ -e "bin/$applet" ] || ln -s busybox "bin/$applet"
done

# What ships: the program and the fallback skin in the root, the rest is
# the flash's (the plug-in, and the installer's program in its "bin").
cp -a "$install/." "$root/"
mv "$root/var" "$flash"
mkdir "$root/var"
mkdir -p "$flash/etc" "$flash/mnt/usb" "$flash/mnt/cf" "$flash/tuxbox/config/enigma/boot"
# The tools of the power-cut test and the benchmark; the GUI host (a
# stand-in, not shipped) with its toolkit, skin and message catalogue, which
# the flash system's start-up runs after the flash's init script.
for tool in menuswitch picture_floor copy_parts guihost; do
    cp "$ppc/bin/$tool" "bin/$tool"
    $host-strip "bin/$tool"
done
cp "$ppc/lib/libtoolkit.so" lib/libtoolkit.so
mkdir -p share/tuxbox/guihost/skin usr/lib/locale
cp "$src"/host/skin/*.skin "$src"/host/skin/*.png share/tuxbox/guihost/skin/
mo=$ppc/share/locale/de/LC_MESSAGES/guihost.mo
if [ -f "$mo" ]; then
    mkdir -p share/locale/de/LC_MESSAGES
    cp "$mo" share/locale/de/LC_MESSAGES/
fi
# The host falls back to this locale for its translations.
cp -r "$ppc/sysroot/usr/lib/locale/C.utf8" usr/lib/locale/
cp "$src/box/rootfs/guihost" etc/init.d/guihost
chmod 755 etc/init.d/guihost
# The firmware's installer template, which unpacks with our program in the
# flash ("/var/bin/imgunpack"): the guest has no other unpacking tools.
mkdir -p share/tuxbox/enigma/templates
cp "$src/box/images/instimg.tmp" share/tuxbox/enigma/templates/instimg.tmp

# The unpack tools that bench.sh times the installer against
# (tools.sh), beside BusyBox rather than in its folder of applets.
mkdir -p usr/bin
cp "$kernel/tools/fsck.cramfs" "$kernel/tools/unsquashfs" usr/bin/

# The libraries each program loads, with the dynamic loader, from the
# sysroot (which holds the cross compiler's runtime too).
needed() { # file
    $host-readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}
copy_needed() { # file
    for lib in $(needed "$1"); do
        [ -e "lib/$lib" ] && continue
        for dir in "$ppc/sysroot/lib" "$ppc/sysroot/usr/lib"; do
            if [ -e "$dir/$lib" ]; then
                cp -L "$dir/$lib" "lib/$lib"
                copy_needed "lib/$lib"
                break
            fi
        done
        [ -e "lib/$lib" ] || { echo "root: $lib not found for $1" >&2; exit 1; }
    done
}
cp -L "$ppc/sysroot/lib/ld.so.1" lib/ld.so.1
for f in bin/pickstart bin/menuswitch bin/picture_floor bin/copy_parts bin/guihost lib/libtoolkit.so \
    usr/bin/fsck.cramfs usr/bin/unsquashfs "$flash"/bin/imgunpack "$flash"/bin/instprogress "$flash"/tuxbox/plugins/*.so*; do
    [ -f "$f" ] && copy_needed "$f"
done
# The compressors' libraries beyond zlib: the plug-in and imgunpack open
# them by name when an image file needs one (core/imagefile/codeclibs.cpp), so no
# list of needed libraries names them; the firmware has them.
for lib in liblzma.so.5 liblzo2.so.2 liblz4.so.1 libzstd.so.1; do
    for dir in "$ppc/sysroot/lib" "$ppc/sysroot/usr/lib"; do
        [ -e "$dir/$lib" ] && cp -L "$dir/$lib" "lib/$lib" && copy_needed "lib/$lib" && break
    done
    [ -e "lib/$lib" ] || { echo "root: $lib not found" >&2; exit 1; }
done
$host-strip --strip-unneeded lib/*.so* 2>/dev/null || true

cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf share/fonts/pakenham.ttf
cp "$src/box/kernel/init" init
cp "$src/box/rootfs/init" sbin/init
cp "$src/box/rootfs/rcS" etc/init.d/rcS
chmod 755 init sbin/init etc/init.d/rcS
for program in imgunpack instprogress; do
    [ -x "$flash/bin/$program" ] || { echo "root: no $program in $install/var/bin" >&2; exit 1; }
done
find . | LC_ALL=C sort | cpio -o -H newc --owner=0:0 --quiet | gzip -n -1 >"$box/initramfs.gz"

cp "$src/box/rootfs/flash-init" "$flash/etc/init"
chmod 755 "$flash/etc/init"
cp "$src"/box/skins/flash/* "$flash/tuxbox/config/enigma/boot/"

# The medium: three sample images, each a small root with the static
# BusyBox, and the medium's own skin.
mkdir -p "$medium/boot/skins"
cp "$src"/box/skins/medium/* "$medium/boot/skins/"
make_image() { # dir rcs-name [display-name]
    BUSYBOX=$busybox sh "$src/box/images/mkroot.sh" "$src" "$medium/$1" "$2" "${3:-}"
}
make_image image/classic "Classic 2.1" "Classic 2.1"
make_image fwpro/backup backup
make_image fwpro/testing "Testing build" "Testing build"

# The image file the typical life installs: a sample image for the box's
# CPU, its cramfs part in the byte order the box's own kernel reads.
BUSYBOX=$busybox CRAMFS_ORDER=big sh "$src/box/images/mkimg.sh" "$src" "$box/backup.IMG" \
    "backup (installed from backup.IMG)" backup

# The release archive, as "make dist" makes it from the PowerPC build, for
# the install and uninstall on the box.
sh "$src/dist/mkdist.sh" "$src" "$ppc" "$box/multiboot.tar.gz"

# The large image whose installation the bench times (benchparts.sh),
# generated by the PowerPC build's program.
sh "$src/box/kernel/benchparts.sh" "$box/bigimage" qemu-ppc-static -L "$ppc/sysroot" "$ppc/bin/benchtree"

# The host's key codes, from its own key table.
for name in 0 1 2 3 4 5 6 7 8 9 up down ok exit left right red green yellow blue plugins tree; do
    echo "$name $(qemu-ppc-static -L "$ppc/sysroot" "$ppc/bin/hostkeys" key $name)"
done >"$box/hostkeys"
echo "root: the box is in $box"
