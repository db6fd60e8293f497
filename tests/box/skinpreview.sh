#!/bin/sh
# The skin preview: every sample skin is drawn; a skin the box would not show
# as it is gets refused with the line or picture at fault; and the pictures
# are byte for byte the emulated box's screenshots of the same skin, names
# and selection.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
CONSOLE=""
new_box skinpreview
# A build for the box's CPU runs its preview through the emulator, as it
# runs boxshot (see box/boxcpu.inc).
run=""
. "$BOX/cpu"
preview() { $run "$BUILD/bin/skinpreview" "$@" >/dev/null; }
work=$BOX/preview
mkdir -p "$work"

for skin in "$SRC"/box/skins/*/*.skin; do
    shot=$work/$(basename "$(dirname "$skin")")-$(basename "$skin" .skin)
    preview "$skin" "$shot"
    check "$skin is drawn" [ -s "$shot-tv.png" -a -s "$shot-lcd.png" ]
done

check "the contact sheet of the sample skins (make skins) is drawn" \
    $run "$BUILD/bin/skinsheet" "$work/sheet.png" "$SRC"/box/skins/*/*.skin
sheet_refuses() { ! $run "$BUILD/bin/skinsheet" "$work/sheet2.png" "$@" 2>/dev/null && [ ! -e "$work/sheet2.png" ]; }

# Refusals: each case a skin made from a good one, and what the message names.
good=$SRC/box/skins/flash/forest
bad=$work/bad
mkdir -p "$bad"
variant() { # name: a copy of the good skin and picture, to be spoiled
    cp "$good.skin" "$bad/$1.skin" && cp "$good.png" "$bad/$1.png"
}
variant nopicture && rm "$bad/nopicture.png"
variant text && echo 'no picture' >"$bad/text.png"
variant cut && head -c 200 "$good.png" >"$bad/cut.png"
variant blank && sed -i 's/^menu-size=/menu-size = /' "$bad/blank.skin"
variant three && sed -i 's/^\(menu-size=[0-9]*,[0-9]*,[0-9]*\),.*/\1/' "$bad/three.skin"
variant noselect && sed -i '/^select-color/d' "$bad/noselect.skin"
cp "$good.skin" "$bad/forest.txt"
refused() { # skin text-in-the-message
    out=$work/refused
    rm -f "$out"-*.png
    message=$(preview "$1" "$out" 2>&1)
    [ $? -eq 1 ] && [ ! -e "$out-tv.png" ] && printf '%s' "$message" | grep -qF -- "$2"
}
while IFS='|' read -r skin text; do
    check "$skin is refused naming: $text" refused "$bad/$skin" "$text"
done <<EOF_CASES
nopicture.skin|cannot read the picture $bad/nopicture.png
text.skin|$bad/text.png is not a PNG
cut.skin|$bad/cut.png cannot be decoded
blank.skin|line 2 "menu-size = 
three.skin|line 2 "menu-size=60,300,440": 3 of its 4 numbers
noselect.skin|no complete "select-color" line
missing.skin|cannot read the skin $bad/missing.skin
forest.txt|must end in ".skin"
EOF_CASES
check "the sheet refuses a skin the box would not show" sheet_refuses "$good.skin" "$bad/noselect.skin"
# A short line that a later whole one overrides leaves nothing to the skin
# before: the box shows it as it is.
variant override && sed -i 's/^menu-size=.*/menu-size=1,2\n&/' "$bad/override.skin"
check "a short line followed by a whole one is drawn" preview "$bad/override.skin" "$work/override"

# The box's own screenshots of two skins, one on the second page.
sh "$SRC/box/images/mkroot.sh" "$SRC" "$MEDIUM/fwpro/zeta" zeta "Zeta image"
sh "$SRC/box/images/mkroot.sh" "$SRC" "$MEDIUM/fwpro/omega" omega Omega
# The menu's entries after the flash, as "location|name", in the box's order.
entries() {
    for dir in image fwpro; do
        listed "$MEDIUM/$dir" | while IFS= read -r d; do
            name=$(head -n 1 "$MEDIUM/$dir/$d/imagename" 2>/dev/null)
            printf '%s|%s\n' "$dir/$d" "${name:-$d}"
        done
    done
}
same_as_box() { # skin-name image-location
    set_config "/var/mnt/usb/$2" 30 "$1"
    boot_box lcd 1 shot menu key ok
    select=$(entries | grep -n "^$2|" | cut -d: -f1)
    shot=$work/same-$1
    set -- --select "$select" --videoformat 1 "$ROOT/var/tuxbox/config/enigma/boot/$1" "$shot"
    while IFS='|' read -r location name; do set -- "$@" "$name"; done <<EOF_NAMES
$(entries)
EOF_NAMES
    preview "$@" && cmp -s "$OUT/tv-menu.png" "$shot-tv.png" &&
        cmp -s "$OUT/lcd-menu.png" "$shot-lcd.png"
}
check "forest.skin, the first page: the box's screenshots" same_as_box forest.skin image/classic
check "ember.skin, the second page: the box's screenshots" \
    same_as_box ember.skin "$(entries | tail -n 1 | cut -d'|' -f1)"

finish
