#!/bin/sh
# Power cuts while the firmware's installer puts an image in place, after
# the plug-in has cut the image file into its parts and made the empty
# image folder: the installer is cut before each command it runs, in turn.
# Each cut must leave the image folder empty, gone or whole, never half an
# image, and the two parts on the medium until the image is whole. Each cut
# is looked at as the medium is and as it was at the installer's last sync
# (the page cache dies with the power).
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box installcut
CONSOLE=
TARGET=fwpro/cut
REF=$BOX/reference

# Every command the installer runs goes through a shim that counts it. The
# one numbered CUT_AT ends the installer's whole process group instead, as
# the power going would; after a sync, the medium as it then is becomes what
# a later cut leaves at least.
mkdir -p "$ROOT/tmp/shims"
for cmd in mktemp unsquashfs fsck.cramfs cp sync rmdir mv rm; do
    cat >"$ROOT/tmp/shims/$cmd" <<EOF
#!/bin/sh
n=\$((\$(cat /tmp/steps) + 1))
echo \$n >/tmp/steps
[ "\$n" = "\$CUT_AT" ] && kill -9 -\$(cat /tmp/installer.pid)
PATH=/bin:/sbin:/usr/bin:/usr/sbin
"$cmd" "\$@" || exit
[ "$cmd" != sync ] || { rm -rf /tmp/flushed && cp -a /var/mnt/usb /tmp/flushed; }
EOF
    chmod 755 "$ROOT/tmp/shims/$cmd"
done
cat >"$ROOT/tmp/run-installer" <<'EOF'
#!/bin/sh
echo $$ >/tmp/installer.pid
export PATH=/tmp/shims:/bin:/sbin:/usr/bin:/usr/sbin
exec /bin/sh /tmp/instimg.sh /var/mnt/usb/fwpro/cut /var/mnt/usb/cramfs.img /var/mnt/usb/squashfs.img
EOF
chmod 755 "$ROOT/tmp/run-installer"
cp "$SRC/box/images/instimg.tmp" "$ROOT/tmp/instimg.sh"
dd if="$MEDIUM/backup.IMG" of="$BOX/cramfs.img" bs=1024 count=1152 2>/dev/null
dd if="$MEDIUM/backup.IMG" of="$BOX/squashfs.img" bs=1024 skip=1152 2>/dev/null

# The medium as the plug-in leaves it, and nothing flushed yet but that.
reset_medium() {
    rm -rf "$MEDIUM/$TARGET" "$MEDIUM"/.instimg.* "$ROOT/tmp/flushed"
    mkdir -m 777 "$MEDIUM/$TARGET"
    cp "$BOX/cramfs.img" "$BOX/squashfs.img" "$MEDIUM/"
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
parts_kept() { # view
    cmp -s "$1/cramfs.img" "$BOX/cramfs.img" && cmp -s "$1/squashfs.img" "$BOX/squashfs.img"
}

reset_medium
before=$(others "$MEDIUM")
install_cut_at 0
steps=$(cat "$ROOT/tmp/steps")
rm -rf "$REF" && cp -a "$MEDIUM/$TARGET" "$REF"
check "an uncut installation installs the image" [ -x "$REF/etc/init.d/rcS" ]
check "an uncut installation removes the parts" [ ! -e "$MEDIUM/cramfs.img" ]
check "the installed image stays installed after a sync" whole "$ROOT/tmp/flushed"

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
            echo "cut before step $k: half an image in $view" >&2
        fi
        [ "$(others "$view")" = "$before" ] || {
            bad=$((bad + 1))
            echo "cut before step $k: other image folders in $view: $(others "$view")" >&2
        }
        whole "$view" || parts_kept "$view" || {
            bad=$((bad + 1))
            echo "cut before step $k: neither the image nor its parts in $view" >&2
        }
    done
done
echo "installer power cuts: $steps steps, $states states: $empty empty folder, $gone gone," \
    "$complete whole image, $bad broken"
check "the installer has steps" [ "${steps:-0}" -gt 5 ]
check "every numbered step was cut" [ "$uncut" -eq 0 ]
check "every cut leaves the image folder empty, gone or whole, and the parts until then" \
    [ "$bad" -eq 0 ]
check "cuts fall before and after the image is in place" [ "$empty" -gt 0 -a "$complete" -gt 0 ]
finish
