#!/bin/sh
# Power cuts while the firmware's installer puts an image in place, after
# the plug-in has made the work folder "fwpro/.installing-image.cut" with
# the image file's two parts in it: the installer is cut before each
# command it runs, in turn. Each cut must leave the image of that name (an
# old one, or the empty folder the plug-in made) whole, or the new one
# whole, never half an image, nothing in fwpro or at the medium's top but
# what the installation uses, and the image file until the new image is
# whole, so that it can be installed again. Each cut is looked at as the
# medium is and as it was at the installer's last sync (the page cache
# dies with the power). Then the next installation runs on what the cut
# left (the plug-in hands over its parts again) and must end as one from
# the start does. The same for an installation that fails (a squashfs part
# that cannot be unpacked). Then the installer's log where a named pipe, a
# link into the flash or a huge old log stands under its name.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box installcut
CONSOLE=
NAME=cut
TARGET=fwpro/$NAME
WORK=fwpro/.installing-image.$NAME
REF=$BOX/reference
OLD=$BOX/old-image
MARKER=$ROOT/var/etc/.dont_restart_enigma

# Every command the installer runs goes through a shim that counts it. The
# one numbered CUT_AT ends the installer's whole process group instead, as
# the power going would; after a sync, the medium as it then is becomes what
# a later cut leaves at least. The installer starts our program by its full
# path: the shim stands there, the program beside the other shims.
mkdir -p "$ROOT/tmp/shims"
mv "$ROOT/var/bin/imgunpack" "$ROOT/tmp/shims/imgunpack.real"
for cmd in mktemp chmod imgunpack rm mv sync; do
    real=$cmd
    [ $cmd = imgunpack ] && real=/tmp/shims/imgunpack.real
    cat >"$ROOT/tmp/shims/$cmd" <<EOF2
#!/bin/sh
n=\$((\$(cat /tmp/steps) + 1))
echo \$n >/tmp/steps
[ "\$n" = "\$CUT_AT" ] && kill -9 -\$(cat /tmp/installer.pid)
PATH=/bin:/sbin:/usr/bin:/usr/sbin
"$real" "\$@" || exit
[ "$cmd" != sync ] || { rm -rf /tmp/flushed && cp -a /var/mnt/usb /tmp/flushed; }
EOF2
    chmod 755 "$ROOT/tmp/shims/$cmd"
done
cp "$ROOT/tmp/shims/imgunpack" "$ROOT/var/bin/imgunpack"
# The progress program is not what is cut here, and it would hold every
# run for the seconds it shows the outcome: a stand-in reads the progress.
printf '#!/bin/sh\ncat >/dev/null\n' >"$ROOT/var/bin/instprogress"
cat >"$ROOT/tmp/run-installer" <<EOF2
#!/bin/sh
echo \$\$ >/tmp/installer.pid
: >/var/etc/.dont_restart_enigma
export PATH=/tmp/shims:/bin:/sbin:/usr/bin:/usr/sbin
exec /bin/sh /tmp/instimg.sh /var/mnt/usb/$TARGET /var/mnt/usb/$WORK/cramfs.img \
    /var/mnt/usb/$WORK/squashfs.img $NAME /var/mnt/usb/cut.IMG "\$IDENTITY"
EOF2
chmod 755 "$ROOT/tmp/run-installer"
cp "$SRC/box/images/instimg.tmp" "$ROOT/tmp/instimg.sh"
rm -f "$MEDIUM/backup.IMG" "$MEDIUM/notes.IMG"
cp -a "$MEDIUM/fwpro/backup" "$OLD"

# The image file under test: the sample one, or one whose squashfs part
# cannot be unpacked (its compressed data overwritten past the superblock).
sh "$SRC/box/images/mkimg.sh" "$SRC" "$BOX/good.IMG" "cut (installed from cut.IMG)" cut
use_image() { # good | broken
    cp "$BOX/good.IMG" "$BOX/cut.IMG"
    [ "$1" = good ] ||
        dd if=/dev/zero of="$BOX/cut.IMG" bs=1024 seek=1160 count=400 conv=notrunc 2>/dev/null
    dd if="$BOX/cut.IMG" of="$BOX/cramfs.img" bs=1024 count=1152 2>/dev/null
    dd if="$BOX/cut.IMG" of="$BOX/squashfs.img" bs=1024 skip=1152 2>/dev/null
}
# The parts as the plug-in hands them over, in the work folder.
hand_over() {
    mkdir -p "$MEDIUM/$WORK"
    cp "$BOX/cramfs.img" "$BOX/squashfs.img" "$MEDIUM/$WORK/"
}
# The medium as the plug-in leaves it, and nothing flushed yet but that:
# the image to be replaced under the name (a copy of "backup"), or the
# empty folder the plug-in makes where nothing stood.
reset_medium() { # replace | fresh
    rm -rf "$MEDIUM/$TARGET" "$MEDIUM/$WORK" "$MEDIUM"/.instimg.* "$MEDIUM/instimg.log" \
        "$ROOT/tmp/flushed"
    if [ "$1" = replace ]; then
        cp -a "$OLD" "$MEDIUM/$TARGET"
    else
        mkdir -m 777 "$MEDIUM/$TARGET"
    fi
    hand_over
    cp "$BOX/cut.IMG" "$MEDIUM/"
    cp -a "$MEDIUM" "$ROOT/tmp/flushed"
    echo 0 >"$ROOT/tmp/steps"
}
# Runs the installer in a box of its own, cut before step $1 (0: no cut).
install_cut_at() {
    in_box CUT_AT="$1" IDENTITY="$(stat -c %d:%i "$MEDIUM/cut.IMG" 2>/dev/null)" \
        /bin/setsid /tmp/run-installer >/dev/null 2>&1
}
others() { # view: what fwpro holds besides the image and its work folder
    ls -A "$1/fwpro" | grep -vxF -e "$NAME" -e "${WORK#fwpro/}"
}
top() { # view: the medium's top besides the image file, its log and fwpro
    ls -A "$1" | grep -vx -e cut.IMG -e instimg.log -e fwpro -e '\.instimg\.log\..*'
}
whole() { # view
    diff -r --no-dereference "$1/$TARGET" "$REF" >/dev/null 2>&1
}
old_whole() { # view
    diff -r --no-dereference "$1/$TARGET" "$OLD" >/dev/null 2>&1
}
image_kept() { # view
    cmp -s "$1/cut.IMG" "$BOX/cut.IMG"
}
# What an installation run to its end leaves: the new image, or for one
# that fails what stood there before (the old image, or nothing where the
# plug-in's empty folder stood); no work folder, no parts, the image file
# only when it failed.
ended() { # view good|broken replace|fresh
    [ ! -e "$1/$WORK" ] && [ "$(top "$1")" = "$top_before" ] && [ "$(others "$1")" = "$before" ] ||
        return 1
    if [ "$2" = good ]; then
        whole "$1" && [ ! -e "$1/cut.IMG" ]
    elif [ "$3" = replace ]; then
        old_whole "$1" && image_kept "$1"
    else
        [ ! -e "$1/$TARGET" ] && image_kept "$1"
    fi
}

# Cuts the installer before each of its steps, in both views, and counts
# what each cut left; then the next installation runs on the medium as the
# cut left it: enumerate LABEL good|broken replace|fresh.
enumerate() {
    reset_medium "$3"
    before=$(others "$MEDIUM") top_before=$(top "$MEDIUM")
    install_cut_at 0
    steps=$(cat "$ROOT/tmp/steps")
    check "$1: an uncut run ends as it should" ended "$MEDIUM" "$2" "$3"
    states=0 empty=0 gone=0 old=0 complete=0 bad=0 uncut=0 unended=0
    for k in $(seq 1 "${steps:-0}"); do
        reset_medium "$3"
        install_cut_at "$k"
        [ "$(cat "$ROOT/tmp/steps")" = "$k" ] || uncut=$((uncut + 1))
        rm -rf "$BOX/kept" "$BOX/flushed"
        cp -a "$MEDIUM" "$BOX/kept" && cp -a "$ROOT/tmp/flushed" "$BOX/flushed"
        views="$BOX/kept $BOX/flushed"
        # A view like the other is looked at once, and counted twice.
        diff -r --no-dereference "$BOX/kept" "$BOX/flushed" >/dev/null 2>&1 && views=$BOX/kept
        for view in $views; do
            weight=1
            [ "$views" = "$BOX/kept" ] && weight=2
            states=$((states + weight))
            if [ ! -e "$view/$TARGET" ]; then
                gone=$((gone + weight))
            elif [ -z "$(ls -A "$view/$TARGET")" ]; then
                empty=$((empty + weight))
            elif whole "$view"; then
                complete=$((complete + weight))
            elif old_whole "$view"; then
                old=$((old + weight))
            else
                bad=$((bad + 1))
                echo "$1: cut before step $k: half an image in ${view##*/}" >&2
            fi
            [ "$(others "$view")" = "$before" ] && [ "$(top "$view")" = "$top_before" ] || {
                bad=$((bad + 1))
                echo "$1: cut before step $k: more in ${view##*/}: $(others "$view") $(top "$view")" >&2
            }
            whole "$view" || image_kept "$view" || {
                bad=$((bad + 1))
                echo "$1: cut before step $k: neither the image nor its image file in ${view##*/}" >&2
            }
            # The power comes back on this view: while the image file is
            # there, the plug-in hands its parts over again.
            rm -rf "$MEDIUM" && cp -a "$view" "$MEDIUM"
            if [ -e "$MEDIUM/cut.IMG" ]; then
                hand_over
                echo 0 >"$ROOT/tmp/steps"
                install_cut_at 0
            fi
            ended "$MEDIUM" "$2" "$3" || {
                unended=$((unended + 1))
                echo "$1: cut before step $k (${view##*/}): the next installation does not end well" >&2
            }
        done
    done
    echo "$1 installer power cuts: $steps steps, $states states: $empty empty folder," \
        "$gone gone, $old old image, $complete new image, $bad broken"
    check "$1: the installer has steps" [ "${steps:-0}" -ge 2 ]
    check "$1: every numbered step was cut" [ "$uncut" -eq 0 ]
    check "$1: every cut leaves an image whole or the empty folder, and the image file until then" \
        [ "$bad" -eq 0 ]
    check "$1: the next installation ends as one from the start" [ "$unended" -eq 0 ]
}

# Whether this build unpacks at all: a build whose unpack is a stand-in
# fails every installation, and only the failing ones can be checked.
use_image good
reset_medium fresh
install_cut_at 0
unpacks=yes
grep -q "cannot unpack images" "$MEDIUM/instimg.log" && unpacks=no

if [ $unpacks = yes ]; then
    reset_medium fresh
    install_cut_at 0
    rm -rf "$REF" && cp -a "$MEDIUM/$TARGET" "$REF"
    check "an uncut installation installs the image" [ -x "$REF/etc/init.d/rcS" ]
    check "and removes its work folder with the parts" [ ! -e "$MEDIUM/$WORK" ]
    check "and then the image file" [ ! -e "$MEDIUM/cut.IMG" ]
    check "the installed image stays installed after a sync" whole "$ROOT/tmp/flushed"
    check "the marker is gone" [ ! -e "$MARKER" ]
    enumerate "installation" good fresh
    check "cuts fall before and after the image is in place" [ "$empty" -gt 0 -a "$complete" -gt 0 ]
    enumerate "replacing an image" good replace
    check "cuts leave the old image before and the new after" [ "$old" -gt 0 -a "$complete" -gt 0 ]
fi

use_image broken
reset_medium replace
install_cut_at 0
check "a failed installation keeps the image file" image_kept "$MEDIUM"
check "and the image it was to replace" old_whole "$MEDIUM"
check "and removes its work folder with the parts" [ ! -e "$MEDIUM/$WORK" ]
check "and says so in its log" grep -q "FAILED: installation into /var/mnt/usb/$TARGET" \
    "$MEDIUM/instimg.log"
check "and why" grep -q "^imgunpack: " "$MEDIUM/instimg.log"
check "and removes the marker" [ ! -e "$MARKER" ]
reset_medium fresh
install_cut_at 0
check "a failed fresh installation removes the empty folder" [ ! -e "$MEDIUM/$TARGET" ]
enumerate "failed installation" broken replace
check "no failed installation leaves a new image" [ "$complete" -eq 0 ]

# The log's name taken by a named pipe (which would hold the installer and
# with it the host), by a link into the flash (which would get the log
# appended) or by a huge old log (which the old installer copied whole):
# each is replaced by the new log alone, and the flash stays as it was.
use_image broken
rm -f "$MARKER" # what the last cut left (the box's start-up removes it)
flash_before=$(cd "$ROOT/var" && find . -type f -exec cksum {} + | sort)
for kind in pipe link huge; do
    reset_medium replace
    before=$(others "$MEDIUM") top_before=$(top "$MEDIUM")
    case $kind in
    pipe) mkfifo "$MEDIUM/instimg.log" ;;
    link) ln -s /var/etc/init "$MEDIUM/instimg.log" ;;
    huge) head -c 20000000 /dev/zero | tr '\0' x >"$MEDIUM/instimg.log" ;;
    esac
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
    check "a $kind as the log: the installer ended" ended "$MEDIUM" broken replace
    check "a $kind as the log: the log is a small plain file now" sh -c \
        "[ -f '$MEDIUM/instimg.log' ] && [ ! -L '$MEDIUM/instimg.log' ] &&
         [ \$(stat -c %s '$MEDIUM/instimg.log') -lt 4096 ]"
    flash_now=$(cd "$ROOT/var" && find . -type f -exec cksum {} + | sort)
    check "a $kind as the log: the flash is unchanged" [ "$flash_now" = "$flash_before" ]
done
if [ $unpacks = no ]; then
    echo "skipped: the installations that succeed (this build's unpack is a stand-in)"
    [ "$failures" -eq 0 ] && { finish; exit 77; }
fi
finish
