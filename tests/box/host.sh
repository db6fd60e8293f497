#!/bin/sh
# The GUI host in the emulated box: with the boot menu off the box lands in
# the host; the plug-in key opens the plug-in list, our test plug-in runs on
# the TV; the host exits with 2 on request and is started again, but not
# while the installer's marker exists and an installer runs.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box host
# The test plug-in alone in the list, whatever else the build made.
rm -f "$ROOT/var/tuxbox/plugins/kestrix.so"
marker=/var/etc/.dont_restart_enigma
menu_off

boot_box log 1 "[HOST] up" shot desktop key plugins tree list \
    key ok log 1 "starting plug-in" tree plugin shot plugin \
    key down key ok type "Box1" key ok tree typed \
    key up key up key ok log 2 "[HOST] up"
check "menu off: the box lands in the host" console_has "[HOST] up"
check "the boot menu did not run" [ ! -e "$ROOT/tmp/bm.sh" ]
check "the plug-in key opens the plug-in list" tree_has list 'eWindow name="pluginlist"'
check "the list offers the test plug-in" tree_has list '> "testplugin.so"'
check "ok loads it" console_has "[HOST] starting plug-in /var/tuxbox/plugins/testplugin.so"
check "its window is on top" tree_has plugin 'eWindow text="Test plug-in"'
check "its first widget has the focus" \
    sh -c "grep -F 'name=\"colours\"' '$OUT/tree-plugin.txt' | grep -q ' visible focus'"
check "the status bar shows that widget's help" \
    tree_has plugin 'shows="Press left or right to change"'
check "the TV shows the window" sh -c "! cmp -s '$OUT/tv-desktop.png' '$OUT/tv-plugin.png'"
check "typed on the remote: the name field holds it" tree_has typed 'name="name" text="Box1"'
check "quit: the host exits with 2" console_has "[box] GUI host exited with 2"
check "and is started again" [ "$(host_ups)" -eq 2 ]

# The marker holds the host while an installer runs: a stand-in whose
# command line names it, started by the flash's init script.
init=$(cat "$ROOT/var/etc/init")
printf '%s\n' "$init" "sh -c 'while :; do sleep 1; done' instimg.sh &" >"$ROOT/var/etc/init"
boot_box log 1 "[HOST] up" touch "$marker" key plugins key ok log 1 "starting plug-in" \
    key up key ok log 1 "held while" wait 1.5
check "with the marker the host is not started again" [ "$(host_ups)" -eq 1 ]
check "the box says why" console_has "[box] GUI host held while $marker exists"

boot_box log 1 "[HOST] up" touch "$marker" key plugins key ok log 1 "starting plug-in" \
    key up key ok log 1 "held while" wait 0.5 rm "$marker" log 2 "[HOST] up"
check "once the marker is gone the host comes up again" [ "$(host_ups)" -eq 2 ]
printf '%s\n' "$init" >"$ROOT/var/etc/init"

# A marker that no installer will remove (one was killed) holds nothing.
boot_box log 1 "[HOST] up" touch "$marker" key plugins key ok log 1 "starting plug-in" \
    key up key ok log 2 "[HOST] up"
check "without an installer the marker does not hold the host" [ "$(host_ups)" -eq 2 ]
check "and is removed" [ ! -e "$ROOT$marker" ]

# A file that is no plug-in, listed first.
printf 'not a shared object' >"$ROOT/var/tuxbox/plugins/a-broken.so"
boot_box log 1 "[HOST] up" key plugins key ok tree broken key ok key 5 \
    key plugins key down key ok log 1 "starting plug-in" key exit log 1 "returned -1" \
    key plugins tree again
check "a broken plug-in gets a message box" tree_has broken 'eMessageBox name="pluginerror"'
check "naming the file" tree_has broken '/var/tuxbox/plugins/a-broken.so:'
check "exit leaves the plug-in, the host stays up" \
    console_has "plug-in /var/tuxbox/plugins/testplugin.so returned -1"
check "keys the host does not take are ignored" tree_has again 'eWindow name="pluginlist"'
check "neither the broken plug-in nor leaving one restarts the host" [ "$(host_ups)" -eq 1 ]
finish
