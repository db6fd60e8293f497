#!/bin/sh
# The image builders' tools as a builder runs them: imgpack makes image files
# from folders with Debian's mkfs.cramfs and mksquashfs, imgcheck tells for
# each file whether the box installs it and can start the image, and why
# not. The parts are real ones made by those tools; the table holds one
# image per fault a builder meets.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
CONSOLE=""
WORK=$BUILD/boxtests/imgtools
rm -rf "$WORK" && mkdir -p "$WORK/tmp" || exit 1
# A build for the box's CPU runs its tools through the emulator.
run=""
[ -x "$BUILD/box-emulator" ] && run=$BUILD/box-emulator
export TMPDIR=$WORK/tmp
imgpack() { $run "$BUILD/bin/imgpack" "$@"; }
imgcheck() { $run "$BUILD/bin/imgcheck" "$@"; }

# parts NAME: WORK/NAME/cram and WORK/NAME/squash, a sample image's root
# cut as the emulated box's images are: programs and libraries for the
# squashfs part, the start-up files and "imagename" for the cramfs part.
# Its BusyBox is the headers of a static program for the box's CPU (the ELF
# reader's seeds): the PC's own would be a program for another CPU.
sh "$SRC/box/images/mkroot.sh" "$SRC" "$WORK/root" sample "Image" || exit 1
ELF=$SRC/tests/fuzz/corpus/elfheaders
parts() {
    d=$WORK/$1
    rm -rf "$d" && mkdir -p "$d/cram" "$d/squash" && cp -a "$WORK/root" "$d/root" || exit 1
    printf 'Image %s\n' "$1" >"$d/root/imagename"
    for entry in "$d/root"/*; do
        case ${entry##*/} in
        bin | lib | lib64 | usr) mv "$entry" "$d/squash/" ;;
        *) mv "$entry" "$d/cram/" ;;
        esac
    done
    cp "$ELF/ppc-static" "$d/squash/bin/busybox"
}
pack() { # NAME [imgpack option]: WORK/NAME.IMG from its parts
    imgpack ${2:-} "$WORK/$1/cram" "$WORK/$1/squash" "$WORK/$1.IMG" >/dev/null 2>"$WORK/$1.pack"
}

# joined NAME [SQUASHFS-PART]: WORK/NAME.IMG as a builder joins the parts
# by hand, the cramfs part big-endian and padded; the squashfs part is the
# unspoilt one unless given.
parts base
mksquashfs "$WORK/base/squash" "$WORK/base.squashfs" -noappend -all-root -quiet >/dev/null
joined() {
    mkfs.cramfs -N big "$WORK/$1/cram" "$WORK/$1/cramfs" >/dev/null &&
        truncate -s 1152K "$WORK/$1/cramfs" &&
        cat "$WORK/$1/cramfs" "${2:-$WORK/base.squashfs}" >"$WORK/$1.IMG"
}

# One image per case, each spoiled in one way; imgpack makes those whose
# programs part differs, by hand the others (the quicker way on a busy PC).
# Links may point anywhere: inside the started image "/" is its own folder.
parts good && ln -s /proc/mounts "$WORK/good/cram/etc/mtab" && pack good
parts little && pack little --little-endian
parts xz && pack xz "--comp xz"
parts nosh && rm "$WORK/nosh/squash/bin/sh" && pack nosh
# Programs the box's CPU cannot run: the PC's own BusyBox (its libraries
# beside it), and one for the box that lacks its loader and libraries.
parts pcprogram && cp "$WORK/root/bin/busybox" "$WORK/pcprogram/squash/bin/busybox" &&
    pack pcprogram
parts nolibs && cp "$ELF/ppc-dynamic" "$WORK/nolibs/squash/bin/busybox" && pack nolibs
# A folder in one part where the other has a link.
parts mixed && ln -s /usr/lib "$WORK/mixed/cram/lib" && pack mixed
parts norcs && rm "$WORK/norcs/cram/etc/init.d/rcS" && joined norcs
parts rcsmode && chmod 644 "$WORK/rcsmode/cram/etc/init.d/rcS" && joined rcsmode
parts nodev && rmdir "$WORK/nodev/cram/dev" && joined nodev
parts gofolder && mkdir "$WORK/gofolder/cram/go" && joined gofolder
parts fast && mksquashfs "$WORK/fast/squash" "$WORK/fast.squashfs" -noappend -all-root -quiet \
    -comp lz4 >/dev/null && joined fast "$WORK/fast.squashfs"
# The parts laid end to end, as a builder without the padding makes them.
mkfs.cramfs -N big "$WORK/base/cram" "$WORK/base.cramfs" >/dev/null
cat "$WORK/base.cramfs" "$WORK/base.squashfs" >"$WORK/end-to-end.IMG"
# The parts the wrong way round.
cat "$WORK/base.squashfs" "$WORK/base.cramfs" >"$WORK/wrong-order.IMG"
# A squashfs part of 5 MiB, stored as it is.
parts big
head -c 5M /dev/urandom >"$WORK/big/squash/noise"
mksquashfs "$WORK/big/squash" "$WORK/big.squashfs" -noappend -quiet -noI -noD -noF -noX >/dev/null
joined big "$WORK/big.squashfs"
# A name in the cramfs part that climbs out of the image folder, written
# into the part's bytes (no tool makes one).
parts hostile
: >"$WORK/hostile/cram/etc/ABCDEFGHIJ"
joined hostile
at=$(grep -obUa ABCDEFGHIJ "$WORK/hostile.IMG" | head -n 1 | cut -d: -f1)
printf '../../init' | dd of="$WORK/hostile.IMG" bs=1 seek="$at" conv=notrunc 2>/dev/null
seal_cramfs "$WORK/hostile.IMG"
# A part damaged on its way where only its checksum shows it: one letter of
# a name, which still reads as a name.
parts damaged
joined damaged
at=$(grep -obUa imagename "$WORK/damaged.IMG" | head -n 1 | cut -d: -f1)
printf 'I' | dd of="$WORK/damaged.IMG" bs=1 seek="$at" conv=notrunc 2>/dev/null
printf 'Not an image: notes.\n' >"$WORK/notes.IMG"

# Without the installer's unpack in this build, only the checks before it run.
stub=0
imgcheck "$WORK/good.IMG" | grep -q "this build cannot unpack images" && stub=1
checked() { # NAME STATUS TEXT: imgcheck's status and a line it prints
    out=$(imgcheck "$WORK/$1.IMG")
    status=$?
    printf '%s\n' "$out" >"$WORK/$1.out"
    [ $status -eq "$2" ] && printf '%s' "$out" | grep -qF -- "$3"
}
skipped=0
while IFS='|' read -r unpacks name status text; do
    if [ "$unpacks" = u ] && [ $stub = 1 ]; then
        skipped=$((skipped + 1))
        continue
    fi
    check "imgcheck $name.IMG: status $status, \"$text\"" checked "$name" "$status" "$text"
done <<EOF_CASES
u|good|0|the box installs this image and can start it
u|good|0|imagename: the menu shows "Image good"
u|good|0|cramfs part: 
u|little|0|warning: the cramfs part is little-endian
u|norcs|1|no etc/init.d/rcS
u|rcsmode|1|etc/init.d/rcS is not executable
u|nodev|1|no /dev folder
u|nosh|1|no executable /bin/sh
u|gofolder|1|a folder named go at the top
u|good|0|big-endian
u|xz|0|squashfs part packed with xz: the box's firmware needs liblzma.so.5
u|pcprogram|1|/bin/sh is built for
u|pcprogram|1|not for the box's 32-bit big-endian PowerPC: the box cannot run it
u|nolibs|1|/bin/sh needs its loader /lib/ld.so.1, which the image lacks
u|nolibs|1|/bin/sh needs the library libc.so.6, which the image holds in neither /lib nor /usr/lib
-|mixed|1|lib is a folder in the squashfs part and a link in the cramfs part: the parts do not merge there
-|mixed|1|the parts do not fit together
-|wrong-order|1|the parts are in the wrong order
u|fast|0|squashfs part packed with LZ4: the box's firmware needs liblz4.so.1 to install it
-|end-to-end|1|not at byte 1,179,648: the cramfs part must be padded to 1,179,648 bytes
-|end-to-end|1|(Error: -6)
-|big|1|more than its room of 5,111,808 bytes
-|hostile|1|the cramfs part holds a name the installer must not unpack
-|hostile|1|(Error: -9)
-|notes|1|no cramfs file system at byte 0
-|damaged|1|the cramfs part's checksum does not match its bytes
EOF_CASES
no_warning() { ! grep -q 'warning\|FAULT\|packed with' "$WORK/good.out"; }
not_padding() { ! grep -q 'must be padded\|names or links' "$WORK/wrong-order.out" "$WORK/mixed.out"; }
check "the parts' mistakes are not told as something else" not_padding
several() {
    imgcheck "$WORK/good.IMG" "$WORK/norcs.IMG" >"$WORK/both.out"
    [ $? -eq 1 ] && grep -q "good.IMG: the box installs" "$WORK/both.out" &&
        grep -q "norcs.IMG: the box cannot" "$WORK/both.out"
}
if [ $stub = 0 ]; then
    check "a good big-endian image gives no warning" no_warning
    check "several files: each judged, status 1 when one fails" several
else
    skipped=$((skipped + 2))
fi
check "nothing unpacked is left behind" [ -z "$(ls -A "$WORK/tmp")" ]

# As an ordinary user, who cannot remove from a read-only folder: the image
# with one is judged, removed, and the image after it judged on its own.
parts readonly && chmod 555 "$WORK/readonly/cram/etc" && joined readonly
as_user() {
    rm -rf "$WORK/usertmp" && mkdir "$WORK/usertmp" && chmod 777 "$WORK/usertmp" || return 1
    TMPDIR=$WORK/usertmp setpriv --reuid=65534 --regid=65534 --clear-groups \
        $run "$BUILD/bin/imgcheck" "$WORK/readonly.IMG" "$WORK/good.IMG" >"$WORK/user.out"
    status=$?
    [ $status -eq 0 ] && grep -q "readonly.IMG: the box installs" "$WORK/user.out" &&
        grep -q "good.IMG: the box installs" "$WORK/user.out" && [ -z "$(ls -A "$WORK/usertmp")" ]
}
if [ $stub = 0 ] && command -v setpriv >/dev/null; then
    check "imgcheck as an ordinary user: read-only folders removed, the next image judged" as_user
else
    skipped=$((skipped + 1))
fi

# imgpack's refusals, and the file it writes only whole.
cp "$WORK/good.IMG" "$WORK/kept.IMG"
# A start-up part that does not pack below its room.
mkdir -p "$WORK/bigcram" && head -c 1300K /dev/urandom >"$WORK/bigcram/noise"
too_big() {
    msg=$(imgpack "$WORK/bigcram" "$WORK/base/squash" "$WORK/kept.IMG" 2>&1)
    [ $? -eq 1 ] && printf '%s' "$msg" | grep -q "the cramfs part (from $WORK/bigcram) is [0-9,]* bytes, [0-9,]* bytes too big for its room of 1,179,648 bytes" &&
        cmp -s "$WORK/good.IMG" "$WORK/kept.IMG"
}
check "imgpack: a part too big is named with its excess, the old file is kept" too_big
swapped() { # the big folder given first
    msg=$(imgpack "$WORK/bigcram" "$WORK/base/cram" "$WORK/kept.IMG" 2>&1)
    [ $? -eq 1 ] && printf '%s' "$msg" | grep -q "the folders look swapped" &&
        printf '%s' "$msg" | grep -qF "imgpack $WORK/base/cram $WORK/bigcram OUT.IMG"
}
check "imgpack: folders given the other way round are named as such" swapped
defaults() { # what every box takes: a big-endian cramfs part, a gzip squashfs part
    [ "$(od -An -tx1 -N4 "$WORK/good.IMG" | tr -d ' ')" = 28cd3d45 ] &&
        [ "$(od -An -tu1 -j $((1179648 + 20)) -N1 "$WORK/good.IMG" | tr -d ' ')" = 1 ]
}
check "imgpack: big-endian and gzip unless told otherwise" defaults
costs() { # another choice says what it costs
    msg=$(imgpack --little-endian --comp xz "$WORK/good/cram" "$WORK/good/squash" \
        "$WORK/z.IMG" 2>&1)
    [ $? -eq 0 ] && printf '%s' "$msg" | grep -q "warning: the cramfs part is little-endian" &&
        printf '%s' "$msg" | grep -q "warning: packed with xz: .*liblzma.so.5"
}
check "imgpack: little-endian and xz each with its warning" costs
bad_comp() { imgpack --comp bzip2 "$WORK/good/cram" "$WORK/good/squash" "$WORK/w.IMG" 2>/dev/null; [ $? -eq 2 ]; }
check "imgpack: a compressor the box cannot unpack is a wrong command line" bad_comp
no_tools() { # mksquashfs lies in /usr/bin, which this PATH lacks
    msg=$(PATH=/nonexistent $run "$BUILD/bin/imgpack" "$WORK/good/cram" "$WORK/good/squash" \
        "$WORK/x.IMG" 2>&1)
    [ $? -eq 1 ] && printf '%s' "$msg" | grep -q "mksquashfs not found" && [ ! -e "$WORK/x.IMG" ]
}
check "imgpack: a tool missing from PATH is named" no_tools
padded() { # the squashfs part at its place, the cramfs part padded with zeros
    size=$(stat -c %s "$WORK/good.IMG")
    [ "$(od -An -c -j 1179648 -N 4 "$WORK/good.IMG" | tr -d ' ')" = hsqs ] &&
        [ "$size" -gt 1179648 ] && [ "$size" -le 6291456 ]
}
check "imgpack: the squashfs part starts at byte 1,179,648" padded
usage() { imgpack "$WORK/good/cram" 2>/dev/null; [ $? -eq 2 ]; }
check "imgpack: a wrong command line is status 2" usage
not_folder() { imgpack "$WORK/good.IMG" "$WORK/good/squash" "$WORK/y.IMG" 2>/dev/null; [ $? -eq 1 ] && [ ! -e "$WORK/y.IMG" ]; }
check "imgpack: a folder that is none is refused" not_folder
# The box's own sample image file, as mkimg.sh makes it, passes too.
if [ $stub = 0 ]; then
    sh "$SRC/box/images/mkimg.sh" "$SRC" "$WORK/sample.IMG" sample "Sample" || exit 1
    # Its programs are this PC's: the box's CPU cannot run them.
    check "imgcheck: the emulated box's own image file, its programs named" checked sample 1 \
        "not for the box's 32-bit big-endian PowerPC"
fi
if [ $stub = 1 ] && [ $failures -eq 0 ]; then
    echo "$passes passed; $skipped skipped: this build's installer cannot unpack images"
    exit 77
fi
finish
