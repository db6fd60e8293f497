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
sh "$SRC/box/images/mkroot.sh" "$SRC" "$WORK/root" sample "Image" || exit 1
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
}
pack() { # NAME [imgpack option]: WORK/NAME.IMG from its parts
    imgpack ${2:-} "$WORK/$1/cram" "$WORK/$1/squash" "$WORK/$1.IMG" >/dev/null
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
parts good && ln -s /proc/mounts "$WORK/good/cram/etc/mtab" && pack good --big-endian
parts little && pack little
parts nosh && rm "$WORK/nosh/squash/bin/sh" && pack nosh --big-endian
parts norcs && rm "$WORK/norcs/cram/etc/init.d/rcS" && joined norcs
parts rcsmode && chmod 644 "$WORK/rcsmode/cram/etc/init.d/rcS" && joined rcsmode
parts nodev && rmdir "$WORK/nodev/cram/dev" && joined nodev
parts gofolder && mkdir "$WORK/gofolder/cram/go" && joined gofolder
parts fast && mksquashfs "$WORK/fast/squash" "$WORK/fast.squashfs" -noappend -all-root -quiet \
    -comp lz4 >/dev/null && joined fast "$WORK/fast.squashfs"
# The parts laid end to end, as a builder without the padding makes them.
mkfs.cramfs -N big "$WORK/base/cram" "$WORK/base.cramfs" >/dev/null
cat "$WORK/base.cramfs" "$WORK/base.squashfs" >"$WORK/end-to-end.IMG"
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
u|good|0|squashfs part packed with xz: the box's firmware needs liblzma.so.5
u|fast|0|squashfs part packed with LZ4: the box's firmware needs liblz4.so.1 to install it
-|end-to-end|1|not at byte 1,179,648: the cramfs part must be padded to 1,179,648 bytes
-|end-to-end|1|(Error: -6)
-|big|1|more than its room of 5,111,808 bytes
-|hostile|1|the cramfs part holds a name the installer must not unpack
-|hostile|1|(Error: -9)
-|notes|1|no cramfs file system at byte 0
EOF_CASES
no_warning() { ! grep -q 'warning\|FAULT' "$WORK/good.out"; }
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
    check "imgcheck: the emulated box's own image file" checked sample 0 "can start it"
fi
if [ $stub = 1 ] && [ $failures -eq 0 ]; then
    echo "$passes passed; $skipped skipped: this build's installer cannot unpack images"
    exit 77
fi
finish
