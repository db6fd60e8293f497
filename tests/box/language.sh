#!/bin/sh
# The host's language setting in the emulated box: set to German, the host
# and the plug-in show the catalogue's texts on the TV; the question before
# an installation shows whole; the front display names the window or the
# question in front. Without the setting the same screens are in English.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box language
. "$SRC/tests/box/pluginlib.inc"
rm -f "$MEDIUM/notes.IMG"
settings=$ROOT/var/tuxbox/config/guihost.conf
mkdir -p "$(dirname "$settings")"

# The main window, Add Image, down to OK and the question; NO leaves it.
session() {
    boot_box log 1 "[HOST] up" $OPEN_PLUGIN log 1 "starting plug-in" tree main shot main \
        key ok key down key down key ok tree confirm shot confirm \
        key ok key exit log 1 "returned 0"
}

echo "s:/elitedvb/language=de" >"$settings"
session
check "the host takes the language" sh -c "! grep -q 'texts stay untranslated' '$OUT/console.log'"
check "the plug-in's functions in German" tree_has main '> "Image hinzufügen"'
check "and the rest of the list" tree_has main '"Einstellungen"'
check "the question in German" tree_has confirm 'eMessageBox text="Image installieren?"'
check "its buttons too" tree_has confirm 'eButton name="No" text="Nein"'
check "the question shows whole, line by line" \
    tree_has confirm '| line "JA fährt fort, NEIN bricht ab."'
check "nothing is cut off" sh -c "! grep -q '| cut' '$OUT/tree-main.txt' '$OUT/tree-confirm.txt'"
check "NO installs nothing" [ -e "$MEDIUM/backup.IMG" ]
mv "$OUT" "$BOX/out-de"

: >"$settings"
session
check "without the setting: English" tree_has main '> "Add Image"'
check "the question in English, whole" \
    tree_has confirm '| line "Press YES to continue, NO to abort."'
check "the TV shows other texts" \
    sh -c "! cmp -s '$BOX/out-de/tv-main.png' '$OUT/tv-main.png' &&
           ! cmp -s '$BOX/out-de/tv-confirm.png' '$OUT/tv-confirm.png'"
check "the front display names the question, not the window under it" \
    sh -c "! cmp -s '$OUT/lcd-main.png' '$OUT/lcd-confirm.png' &&
           ! cmp -s '$BOX/out-de/lcd-main.png' '$BOX/out-de/lcd-confirm.png'"
check "in the host's language" \
    sh -c "! cmp -s '$BOX/out-de/lcd-main.png' '$OUT/lcd-main.png' &&
           ! cmp -s '$BOX/out-de/lcd-confirm.png' '$OUT/lcd-confirm.png'"
finish
