#!/bin/sh
# make demo: assembles the emulated box, boots it twice and shows what
# happened: which image started, what the configuration and the two boot
# scripts hold, and screenshots of the TV and the front display; then boots
# it with the boot menu off into the GUI host and drives the test plug-in.
# usage: demo.sh BUILD_DIR OUT_DIR
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
# Not build/box: that is the build tree of box/, which the install needs.
box=$build/demo-box
export BOXSHOT="$build/bin/boxshot"
rm -f "$out"/tv-*.png "$out"/lcd-*.png "$out"/console-*.log "$out"/tree-*.txt

show() { # title file
    echo "---- $1"
    if [ -e "$2" ]; then cat "$2"; echo; else echo "(none)"; fi
}
started() {
    (cd "$box/medium" && for f in */*/started; do [ -e "$f" ] && dirname "$f"; done)
}
# The console as the box wrote it, with a word on the lines that read like
# failures but are the hand-over to the image: "/tmp/bm.sh" stops the flash
# system with killall -9, its start-up script rcS included, and the box's
# init reports that script as "Killed".
console() { # tag
    echo "---- console of the box"
    sed -e 's/^Killed$/& (the flash start-up rcS, stopped by "killall -9 rcS" in \/tmp\/bm.sh: the image starts)/' \
        -e 's/^killall: \(.*\): no process killed$/& (the emulated flash system runs no \1)/' \
        "$out/console-$1.log"
}
# power-up.sh switches the box off at the end by killing it, and bash reports
# that as "... Killed unshare ..." with the box's whole command line: the
# switch-off, not a failure, so those lines are left out.
# Its status is power-up.sh's, not the filter's: an event that cannot be
# carried out ends the demo with the message that names it.
power_up() {
    { {
        bash "$src/box/power-up.sh" "$@" 2>&1 1>&3 3>&-
        echo $? >"$box/.power-up-status"
    } | awk -v q="'" '
            /power-up\.sh: line [0-9]+: +[0-9]+ Killed +unshare / { skip = 3 }
            skip > 0 { skip--; if (index($0, "/sbin/init" q)) skip = 0; next }
            { print }' >&2 3>&-; } 3>&1
    return "$(cat "$box/.power-up-status")"
}
report() { # tag
    console "$1"
    show "pickstart.conf" "$conf"
    show "/tmp/bm.sh" "$box/root/tmp/bm.sh"
    for image in $(started); do
        show "go in /var/mnt/usb/$image" "$box/medium/$image/go"
    done
    echo "==== started image: $(started | sed 's|^|/var/mnt/usb/|' || true)"
    echo
}

sh "$src/box/assemble.sh" "$src" "$build" "$box"
conf=$box/root/var/tuxbox/config/enigma/pickstart.conf
sh "$src/box/boxconfig.sh" "$conf" /var/mnt/usb/image/classic 2

echo "==== power-up 1: remembered entry /var/mnt/usb/image/classic, no key, timeout 2 s"
power_up --limit 30 --tag boot1 "$box" "$out" lcd 1 shot menu
report boot1

echo "==== power-up 2: the menu shows; down, skin+, then ok starts the next image"
power_up --limit 30 --tag boot2 "$box" "$out" \
    lcd 1 shot menu wait 0.5 key down lcd 2 wait 0.3 shot down \
    key skin+ lcd 3 wait 0.3 shot skin wait 0.5 key ok
report boot2
echo "==== power-up 3: boot menu off, the box lands in the GUI host; the plug-in key opens the"
echo "     plug-in list, ok starts the test plug-in, a name is typed, the number stepped, the box"
echo "     ticked, Save asks (No), Restart host"
echo "     makes the host exit with 2 and the box starts it again"
sed -i 's|^/bin/pickstart|: /bin/pickstart|' "$box/root/var/etc/init"
# The test plug-in alone in the list; the product's plug-in comes back below.
mv "$box/root/var/tuxbox/plugins/kestrix.so" "$box/kestrix.so" 2>/dev/null || true
power_up --limit 40 --tag host "$box" "$out" \
    log 1 "[HOST] up" shot desktop key plugins tree list shot list \
    key ok log 1 "starting plug-in" tree plugin shot plugin \
    key right key down key ok type "Box1" tree typing shot typing key ok \
    key down key right key down key ok key down key ok tree confirm shot confirm key ok \
    key down key ok log 2 "[HOST] up" shot restarted
console host
show "widget tree with the test plug-in's window" "$out/tree-host-typing.txt"
# The box's next demo run starts from its own init script again.
sed -i 's|^: /bin/pickstart|/bin/pickstart|' "$box/root/var/etc/init"
echo "==== power-up 4: the plug-in's life. Boot menu off, the box lands in the GUI host; the"
echo "     plug-in installs backup.IMG (YES), the host quits for the installer and comes back by"
echo "     itself (notes.IMG, no image, is refused first); meanwhile the TV and the front display"
echo "     show the progress (held half-way for the picture) and the outcome; Rename, Delete and"
echo "     Information are shown; Setup's Save switches the boot menu on"
cp "$build/lib/kestrix.so" "$box/root/var/tuxbox/plugins/kestrix.so"
# The unpack held half-way until the picture of its progress is taken.
mv "$box/root/var/bin/imgunpack" "$box/root/var/bin/imgunpack.real"
cp "$src/box/images/heldunpack.sh" "$box/root/var/bin/imgunpack"
# The box is left for the owner's own images, also when a power-up fails:
# the real unpack, not the one held for the picture.
trap 'mv -f "$box/root/var/bin/imgunpack.real" "$box/root/var/bin/imgunpack"' EXIT
rm -f "$box/root/var/tuxbox/plugins/testplugin.so" "$box/kestrix.so"
sed -i 's|^/bin/pickstart|: /bin/pickstart|' "$box/root/var/etc/init"
sh "$src/box/boxconfig.sh" "$conf" "" 30
listed() { ls -U -a "$1" | grep -v '^\.\.\?$'; }
# The image files in the order the plug-in lists them (by name, capitals or
# not, then byte by byte): right to FILE.
tab=$(printf '\t')
rights_to() {
    at=$(listed "$box/medium" | grep -i '\.img' | awk '{ print tolower($0) "\t" $0 }' |
        LC_ALL=C sort -t "$tab" -k1,1 -k2,2 | cut -f2 | grep -nxF "$1" | cut -d: -f1)
    i=1
    while [ $i -lt "$at" ]; do printf ' key right'; i=$((i + 1)); done
}
rights=$(rights_to backup.IMG)
# First notes.IMG, which is no image: its error message, then backup.IMG.
power_up --limit 90 --tag life "$box" "$out" \
    log 1 "[HOST] up" shot desktop key plugins tree plugins shot plugins \
    key ok log 1 "starting plug-in" tree main shot main \
    key ok $(rights_to notes.IMG) key down key down key ok key left key ok tree error shot error \
    key ok \
    key ok $rights tree add shot add key down key down key ok tree confirm shot confirm key left key ok \
    log 1 "[instprogress] backup: 50 % unpacked" shot installing touch /tmp/progress-go \
    log 1 "[instprogress] backup: installed" shot installed \
    log 1 "exited with 2" log 2 "[HOST] shown" shot host-back \
    key plugins key ok log 2 "starting plug-in" key down key ok tree rename shot rename key exit \
    key down key ok tree delete shot delete key exit \
    key down key down key ok tree information shot information key exit \
    key up key ok tree setup shot setup \
    key down key down key down key down key down tree save shot save key ok tree saved shot saved \
    key exit log 1 "returned 0"
console life | grep -v '^\[FONT\]'
mv -f "$box/root/var/bin/imgunpack.real" "$box/root/var/bin/imgunpack"
trap - EXIT
show "flash init script after Save" "$box/root/var/etc/init"
show "pickstart.conf after Save" "$conf"
show "installer's log on the medium" "$box/medium/instimg.log"
show "widget tree of the image window" "$out/tree-life-add.txt"
at=$(listed "$box/medium/fwpro" | grep -nx backup | cut -d: -f1)
downs=""
i=0
while [ $i -lt $((at + 1)) ]; do downs="$downs key down wait 0.3"; i=$((i + 1)); done
echo "==== power-up 5: the boot menu is on and lists backup; the remote chooses it"
power_up --limit 30 --tag backup "$box" "$out" lcd 1 shot menu $downs \
    shot chosen key ok
report backup
# The sample skins' contact sheet, as make skins draws it, for the guide.
"$build/bin/skinsheet" "$out/skins.png" "$src"/box/skins/*/*.skin
echo "Screenshots are in $out (tv-*.png: the TV, lcd-*.png: the front display;"
echo "tree-*.txt: the GUI host's widget trees; skins.png: the sample skins)."
