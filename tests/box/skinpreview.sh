#!/bin/sh
# The skin preview: every sample skin is drawn; a skin the box would fall
# back from is refused, and one it shows otherwise than written is drawn
# with a warning, each with the line or picture at fault; and the pictures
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

# Each case a skin made from a good one (forest: line 1 first-line, 2
# menu-size, 3 string-color, 4 select-color), whether the box falls back
# from it (error: no pictures, status 1) or shows it otherwise than written
# (warning: drawn as the box draws it, status 0), and a text every one of
# whose lines ("a;b") the message holds. Each difference is one line of its
# own, naming the file and line, never a bare line of the PNG library's.
good=$SRC/box/skins/flash/forest
bad=$work/bad
mkdir -p "$bad"
variant() { # name [sed-script]: a copy of the good skin and picture, spoiled
    cp "$good.skin" "$bad/$1.skin" && cp "$good.png" "$bad/$1.png" &&
        { [ -z "${2:-}" ] || sed -i "$2" "$bad/$1.skin"; }
}
variant nopicture && rm "$bad/nopicture.png"
variant text && echo 'no picture' >"$bad/text.png"
variant cut && head -c 200 "$good.png" >"$bad/cut.png"
cp "$good.skin" "$bad/forest.txt"
variant blank 's/^menu-size=/menu-size = /'
variant three 's/^\(menu-size=[0-9]*,[0-9]*,[0-9]*\),.*/\1/'
variant noselect '/^select-color/d'
variant spacecomma 's/^string-color=\([0-9]*\),/string-color=\1 ,/'
variant letters 's/^select-color=.*/select-color=255,abc,0/'
variant capital 's/^select-color/Select-color/'
variant twofaults 's/^menu-size=/menu-size = /;/^select-color/d'
variant wrap 's/^string-color=[0-9]*,/string-color=300,/'
variant bom '1s/^/\xEF\xBB\xBF/'
variant notitle '/^first-line/d'
variant flat 's/^\(menu-size=[0-9]*,[0-9]*,[0-9]*\),.*/\1,0/'
variant offscreen 's/^menu-size=[0-9]*,[0-9]*,/menu-size=60,900,/'
variant extra 's/^select-color=.*/&,9/'
variant mixed 's/^menu-size=.*/&\nmenu-size=1,2/'
differs() { # skin kind text: the status and pictures of the kind, each text line in the message
    out=$work/differs
    rm -f "$out"-*.png
    message=$(preview "$1" "$out" 2>&1)
    status=$?
    if [ "$2" = error ]; then
        [ $status -eq 1 ] && [ ! -e "$out-tv.png" ] || return 1
    else
        [ $status -eq 0 ] && [ -s "$out-tv.png" ] && [ -s "$out-lcd.png" ] || return 1
    fi
    ! printf '%s\n' "$message" | grep -q '^libpng' || return 1
    printf '%s\n' "$3" | tr ';' '\n' | while IFS= read -r want; do
        printf '%s' "$message" | grep -qF -- "$want" || exit 1
    done
}
while IFS='|' read -r skin kind text; do
    check "$skin: $kind naming: $text" differs "$bad/$skin" "$kind" "$text"
done <<EOF_CASES
nopicture.skin|error|$bad/nopicture.png: error: cannot read the picture
text.skin|error|$bad/text.png is not a PNG
cut.skin|error|$bad/cut.png cannot be decoded (the PNG library says: 
blank.skin|error|blank.skin:2: error: "menu-size = ;a blank between the key and "="
three.skin|error|three.skin:2: error: "menu-size=60,300,440": 3 of its 4 numbers;the line ends after the width
noselect.skin|error|no complete "select-color" line
spacecomma.skin|error|spacecomma.skin:3: error: ;a blank before the comma after the red
letters.skin|error|letters.skin:4: error: ;"abc,0" stands where the green should be
capital.skin|error|capital.skin:4: error: "Select-color=;lower case only
twofaults.skin|error|twofaults.skin:2: error: ;twofaults.skin: error: no complete "select-color" line
missing.skin|error|$bad/missing.skin: error: cannot read the skin
forest.txt|error|must end in ".skin"
wrap.skin|warning|wrap.skin:3: warning: the string-color red 300 is beyond 0 to 255: the box shows it as 44
bom.skin|warning|bom.skin:1: warning: ;byte-order mark;the box draws no title
notitle.skin|warning|notitle.skin: warning: no complete "first-line" line: the box draws no title
flat.skin|warning|flat.skin:2: warning: a menu 0 pixels high
offscreen.skin|warning|offscreen.skin:2: warning: the menu lies off the 720 x 576 screen
extra.skin|warning|extra.skin:4: warning: ;reads only the first 3 numbers
mixed.skin|warning|mixed.skin:3: warning: "menu-size=1,2": 2 of its 4 numbers;takes the rest from an earlier line
EOF_CASES
two_lines() { [ "$(preview "$bad/twofaults.skin" "$work/two" 2>&1 | grep -c ': error: ')" -eq 2 ]; }
check "every fault is its own line" two_lines
check "the sheet refuses a skin the box would not show" sheet_refuses "$good.skin" "$bad/noselect.skin"
# A short line that a later whole one overrides leaves nothing to the skin
# before: the box shows it as it is, and there is nothing to say.
variant override 's/^menu-size=.*/menu-size=1,2\n&/'
silent() { said=$(preview "$@" 2>&1) && [ -z "$said" ]; }
check "a short line followed by a whole one is drawn" silent "$bad/override.skin" "$work/override"
check "the sample skins draw without a word" silent "$good.skin" "$work/quiet"
check "the output folder is made" preview "$good.skin" "$work/new/folder/forest"
check "... and holds the pictures" [ -s "$work/new/folder/forest-tv.png" ]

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
