#!/bin/sh
# Power cuts while the firmware's installer puts an image in place, after
# the plug-in has cut the image file into its parts and made the empty
# image folder: the installer is cut before each command it runs, in turn.
# Each cut must leave the image folder empty, gone or whole, never half an
# image, and the image file on the medium until the image is whole, so that
# it can be installed again. The same for an installation that fails (a
# squashfs part that cannot be unpacked). Each cut is looked at as the
# medium is and as it was at the installer's last sync (the page cache
# dies with the power). Then the installer's log where a named pipe or a
# link into the flash stands under its name.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box installcut
CONSOLE=
TARGET=fwpro/cut
REF=$BOX/reference
MARKER=$ROOT/var/etc/.dont_restart_enigma

# Every command the installer runs goes through a shim that counts it. The
# one numbered CUT_AT ends the installer's whole process group instead, as
# the power going would; after a sync, the medium as it then is becomes what
# a later cut leaves at least.
mkdir -p "$ROOT/tmp/shims"
for cmd in mktemp unsquashfs fsck.cramfs cp sync rmdir mv rm find; do
    cat >"$ROOT/tmp/shims/$cmd" <<EOF2
#!/bin/sh
n=\$((\$(cat /tmp/steps) + 1))
echo \$n >/tmp/steps
[ "\$n" = "\$CUT_AT" ] && kill -9 -\$(cat /tmp/installer.pid)
PATH=/bin:/sbin:/usr/bin:/usr/sbin
"$cmd" "\$@" || exit
[ "$cmd" != sync ] || { rm -rf /tmp/flushed && cp -a /var/mnt/usb /tmp/flushed; }
EOF2
    chmod 755 "$ROOT/tmp/shims/$cmd"
done
cat >"$ROOT/tmp/run-installer" <<'EOF2'
#!/bin/sh
echo $$ >/tmp/installer.pid
: >/var/etc/.dont_restart_enigma
export PATH=/tmp/shims:/bin:/sbin:/usr/bin:/usr/sbin
exec /bin/sh /tmp/instimg.sh /var/mnt/usb/fwpro/cut /var/mnt/usb/cramfs.img \
    /var/mnt/usb/squashfs.img /var/mnt/usb/cut.IMG
EOF2
chmod 755 "$ROOT/tmp/run-installer"
cp "$SRC/box/images/instimg.tmp" "$ROOT/tmp/instimg.sh"

# The image file under test: the sample one, or one whose squashfs part
# cannot be unpacked (its compressed data overwritten past the superblock).
use_image() { # good | broken
    cp "$MEDIUM/backup.IMG" "$BOX/cut.IMG"
    [ "$1" = good ] ||
        dd if=/dev/zero of="$BOX/cut.IMG" bs=1024 seek=1160 count=400 conv=notrunc 2>/dev/null
    dd if="$BOX/cut.IMG" of="$BOX/cramfs.img" bs=1024 count=1152 2>/dev/null
    dd if="$BOX/cut.IMG" of="$BOX/squashfs.img" bs=1024 skip=1152 2>/dev/null
}
# The medium as the plug-in leaves it, and nothing flushed yet but that.
reset_medium() {
    rm -rf "$MEDIUM/$TARGET" "$MEDIUM"/.instimg.* "$MEDIUM/instimg.log" "$ROOT/tmp/flushed"
    mkdir -m 777 "$MEDIUM/$TARGET"
    cp "$BOX/cramfs.img" "$BOX/squashfs.img" "$BOX/cut.IMG" "$MEDIUM/"
    cp -a "$MEDIUM" "$ROOT/tmp/flushed"
    echo 0 >"$ROOT/tmp/steps"
}
# Runs the installer in a box of its own, cut before step $1 (0: no cut).
install_cut_at() {
    in_box CUT_AT="$1" /bin/setsid /tmp/run-installer >/dev/null 2>&1
}
others() { # view: the image folders besides the one being installed
    ls -A "$1/fwpro" | grep -vx cut
}
whole() { # view
    diff -r --no-dereference "$1/$TARGET" "$REF" >/dev/null 2>&1
}
image_kept() { # view
    cmp -s "$1/cut.IMG" "$BOX/cut.IMG"
}

# Cuts the installer before each of its steps, in both views, and counts
# what each cut left: enumerate LABEL.
enumerate() {
    reset_medium
    before=$(others "$MEDIUM")
    install_cut_at 0
    steps=$(cat "$ROOT/tmp/steps")
    states=0 empty=0 gone=0 complete=0 bad=0 uncut=0
    for k in $(seq 1 "${steps:-0}"); do
        reset_medium
        install_cut_at "$k"
        [ "$(cat "$ROOT/tmp/steps")" = "$k" ] || uncut=$((uncut + 1))
        for view in "$MEDIUM" "$ROOT/tmp/flushed"; do
            states=$((states + 1))
            if [ ! -e "$view/$TARGET" ]; then
                gone=$((gone + 1))
            elif [ -z "$(ls -A "$view/$TARGET")" ]; then
                empty=$((empty + 1))
            elif whole "$view"; then
                complete=$((complete + 1))
            else
                bad=$((bad + 1))
                echo "$1: cut before step $k: half an image in $view" >&2
            fi
            [ "$(others "$view")" = "$before" ] || {
                bad=$((bad + 1))
                echo "$1: cut before step $k: other image folders in $view: $(others "$view")" >&2
            }
            whole "$view" || image_kept "$view" || {
                bad=$((bad + 1))
                echo "$1: cut before step $k: neither the image nor its image file in $view" >&2
            }
        done
    done
    echo "$1 installer power cuts: $steps steps, $states states: $empty empty folder," \
        "$gone gone, $complete whole image, $bad broken"
    check "$1: the installer has steps" [ "${steps:-0}" -gt 5 ]
    check "$1: every numbered step was cut" [ "$uncut" -eq 0 ]
    check "$1: every cut leaves the image folder empty, gone or whole, and the image file until then" \
        [ "$bad" -eq 0 ]
}

use_image good
reset_medium
install_cut_at 0
rm -rf "$REF" && cp -a "$MEDIUM/$TARGET" "$REF"
check "an uncut installation installs the image" [ -x "$REF/etc/init.d/rcS" ]
check "an uncut installation removes the parts" [ ! -e "$MEDIUM/cramfs.img" ]
check "and then the image file" [ ! -e "$MEDIUM/cut.IMG" ]
check "the installed image stays installed after a sync" whole "$ROOT/tmp/flushed"
check "the marker is gone" [ ! -e "$MARKER" ]
enumerate installation
check "cuts fall before and after the image is in place" [ "$empty" -gt 0 -a "$complete" -gt 0 ]

use_image broken
reset_medium
install_cut_at 0
check "a failed installation keeps the image file" image_kept "$MEDIUM"
check "and removes the parts, its work folder and the empty folder" sh -c \
    "[ ! -e '$MEDIUM/cramfs.img' ] && [ ! -e '$MEDIUM/squashfs.img' ] && [ ! -e '$MEDIUM/$TARGET' ] && ! ls -d '$MEDIUM'/.instimg.* 2>/dev/null"
check "and says so in its log" grep -q "FAILED: installation into /var/mnt/usb/$TARGET" \
    "$MEDIUM/instimg.log"
check "and removes the marker" [ ! -e "$MARKER" ]
enumerate "failed installation"
check "no failed installation leaves an image" [ "$complete" -eq 0 ]

# The log's name taken by a named pipe (which would hold the installer and
# with it the host) or by a link into the flash (which would get the log
# appended): each is replaced by the log, and the flash stays as it was.
use_image good
rm -f "$MARKER" # what the last cut left (the box's start-up removes it)
flash_before=$(cd "$ROOT/var" && find . -type f -exec cksum {} + | sort)
for kind in pipe link; do
    reset_medium
    if [ $kind = pipe ]; then
        mkfifo "$MEDIUM/instimg.log"
    else
        ln -s /var/etc/init "$MEDIUM/instimg.log"
    fi
    install_cut_at 0 &
    waiter=$!
    # A hung installer is given up after two minutes, and the checks fail.
    (
        trap 'kill $nap 2>/dev/null; exit 0' TERM
        sleep 120 &
        nap=$!
        wait $nap && kill -9 $waiter 2>/dev/null
    ) &
    watchdog=$!
    wait $waiter
    kill $watchdog 2>/dev/null
    wait $watchdog
    check "a $kind as the log: the image is installed" whole "$MEDIUM"
    check "a $kind as the log: the log is a plain file now" sh -c \
        "[ -f '$MEDIUM/instimg.log' ] && [ ! -L '$MEDIUM/instimg.log' ]"
    flash_now=$(cd "$ROOT/var" && find . -type f -exec cksum {} + | sort)
    check "a $kind as the log: the flash is unchanged" [ "$flash_now" = "$flash_before" ]
done
finish
