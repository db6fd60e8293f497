#!/bin/sh
# Power cuts while the boot menu is switched on in the flash's init script:
# the switch is cut before each of its steps in turn (every call that
# changes what is stored, every shell command), and every cut leaves the old
# script or the new one, executable.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box powercut
INIT=$ROOT/var/etc/init
CONSOLE=
if [ -f "$BUILD/box-cpu.env" ]; then
    # Built for the box's CPU: started through the emulator, like menuswitch.
    build=$BUILD box=$BOX
    . "$SRC/box/boxcpu.inc"
    copy_emulated "$BUILD/bin/menuswitch_cut" "$ROOT" /bin/menuswitch-cut
    wrap_emulated "$ROOT" menuswitch-cut
else
    cp "$BUILD/bin/menuswitch_cut" "$ROOT/bin/menuswitch-cut"
fi

off=$(printf '#!/bin/sh\n# flash start\n/bin/fwpro-start &\n: /bin/pickstart && /tmp/bm.sh\n')
on=$(printf '#!/bin/sh\n# flash start\n: /bin/fwpro-start &\n  /bin/pickstart && /tmp/bm.sh')

# Switches the menu on in a box of its own whose power goes before step
# $1 (0: no cut; the number of steps is printed at the end).
switch_cut_at() {
    in_box POWERCUT_AT="$1" /bin/menuswitch-cut BM 2>&1 >/dev/null
}

printf '%s' "$off" >"$INIT"
steps=$(switch_cut_at 0 | sed -n 's/^\[powercut\] \([0-9]*\) steps$/\1/p')
check "the switch reports its steps" [ "${steps:-0}" -gt 0 ]
check "an uncut switch switches the menu on" [ "$(cat "$INIT")" = "$on" ]

old=0 new=0 broken=0 stale=0 uncut=0
for k in $(seq 1 "${steps:-0}"); do
    printf '%s' "$off" >"$INIT"
    switch_cut_at "$k" >/dev/null
    [ $? -eq 137 ] || uncut=$((uncut + 1))
    now=$(cat "$INIT")
    if [ "$now" = "$off" ]; then
        old=$((old + 1))
    elif [ "$now" = "$on" ]; then
        new=$((new + 1))
    else
        broken=$((broken + 1))
        echo "cut before step $k left: $(od -c "$INIT" | head -n 5)" >&2
    fi
    [ -x "$INIT" ] || broken=$((broken + 1))
    # A cut between creating and renaming the new script leaves its temporary
    # file; the next switch clears it.
    for f in "$ROOT"/var/etc/init.new-*; do
        [ -e "$f" ] && stale=$((stale + 1)) && rm -f "$f"
    done
done
echo "power cuts: $steps steps, $old left the old script, $new the new one, $broken broken," \
    "$stale a temporary file"
check "every cut leaves the old or the new init script" [ "$broken" -eq 0 ]
check "every numbered step was cut" [ "$uncut" -eq 0 ]
check "cuts fall before and after the switch" [ "$old" -gt 0 -a "$new" -gt 0 ]

# A temporary file a cut left is cleared by the next switch.
printf '%s' "$off" >"$INIT"
printf 'torn' >"$ROOT/var/etc/init.new-AbC123"
switch_cut_at 0 >/dev/null
check "BM switches the menu on" [ "$(cat "$INIT")" = "$on" ]
check "no temporary file is left" [ "$(ls "$ROOT/var/etc")" = init ]
check "the flash is no longer mounted in RAM" [ ! -e "$ROOT/tmp/jffs2" ]

finish
