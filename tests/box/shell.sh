#!/bin/sh
# The box's prompt (box/shell.sh) and the power-up's run event: the guide's
# steps for installing onto a running box, typed at the prompt exactly as
# the guide writes them, put the plug-in into the flash; the GUI host of the
# next power-up has it; the guide's uninstall leaves the flash byte for byte
# as it was. An event that cannot be carried out stops the power-up.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
CONSOLE=""
new_box shell
menu_off
prompt() { bash "$SRC/box/shell.sh" "$BOX" "$@"; }

before=$(flash_state)

# The prompt itself: the box's own shell, PATH and files, the stick mounted,
# the command's status, and a shell that is not the namespace's first process.
check "a command's status is the prompt's" sh -c '! bash "$0/box/shell.sh" "$1" false' "$SRC" "$BOX"
check "the box's PATH" [ "$(prompt 'echo $PATH')" = /bin:/sbin ]
check "the stick at /var/mnt/usb" [ "$(prompt ls /var/mnt/usb/fwpro)" = "$(ls "$MEDIUM/fwpro")" ]
check "BusyBox is the shell" prompt 'readlink /bin/sh | grep -qx busybox'
check "the shell is not the box's first process" [ "$(prompt 'echo $$')" != 1 ]
check "/proc is the box's own: a handful of processes" [ "$(prompt 'ls /proc | grep -c "^[0-9]"')" -lt 10 ]

# The guide's lines, with the archive's real name.
archive=multiboot-powerpc-1.0.tar.gz
sh "$SRC/dist/mkdist.sh" "$SRC" "$BUILD" "$MEDIUM/$archive" || exit 1
guide_lines() {
    sed -n '/^### Installing onto a running box/,/^(If the box/p' "$SRC/docs/guide.md" |
        sed -n 's/^    //p' | sed "s/multiboot-powerpc-VERSION\.tar\.gz/$archive/"
}
check "the guide has the three lines" [ "$(guide_lines | wc -l)" -eq 3 ]
guide_lines | head -n 2 >"$BOX/install.txt"
(head -n 1 "$BOX/install.txt" && guide_lines | tail -n 1) >"$BOX/uninstall.txt"
check "the guide's install at the box's prompt" prompt <"$BOX/install.txt" >"$BOX/install.log" 2>&1
plugin_in_flash() {
    cmp -s "$ROOT/var/tuxbox/plugins/kestrix.so.0" "$ROOT/tmp/mb/var/tuxbox/plugins/kestrix.so.0"
}
check "the plug-in is in the flash" plugin_in_flash
check "the skin is in the flash" [ -s "$ROOT/var/tuxbox/config/enigma/boot/blank.skin" ]

# The next power-up, with commands run at the running box's prompt.
boot_box log 1 "[HOST] up" run 'ls /var/tuxbox/plugins' run 'echo "pid $$ sees $(ls /tmp/mb 2>&1)"'
check "run: the command's output is on the console" console_has "kestrix.so.0"
check "run: the box's RAM was emptied by the power-up" console_has "No such file"

# The GUI host's own settings, written at its first start, are not the
# install's.
rm -f "$ROOT/var/tuxbox/config/guihost.conf"
check "the guide's uninstall at the box's prompt" prompt <"$BOX/uninstall.txt" >"$BOX/uninstall.log" 2>&1
check "the flash is as it was before the install" [ "$(flash_state)" = "$before" ]

# Events that cannot be carried out stop the power-up, named.
stops() { # text-of-the-message event...
    text=$1
    shift
    rm -rf "$OUT"
    msg=$(bash "$SRC/box/power-up.sh" --limit "$BOOT_LIMIT" "$BOX" "$OUT" "$@" 2>&1 >/dev/null)
    status=$?
    CONSOLE=$(cat "$OUT/console.log")
    [ $status -eq 1 ] && printf '%s' "$msg" | grep -qF -- "$text" && ! console_has "never here"
}
check "a failing command stops the events" \
    stops "event 'run false' cannot be carried out: exit status 1" log 1 "[HOST] up" run false run 'echo never here'
check "an unknown event stops them" stops "event 'jump' cannot be carried out" jump run 'echo never here'
check "a key without a code stops them" stops "event 'key nosuchkey'" key nosuchkey run 'echo never here'

# The tools power-up.sh takes are the build's that made the box.
tools_of_box() { (tools="" && . "$BOX/cpu" && [ "$tools" -ef "$BUILD/bin" ]); }
check "the box names its build's boxshot and hostkeys" tools_of_box
finish
