#!/bin/sh
# Puts the multi-boot plug-in and the boot menu's skin into the flash of a
# running box, or takes them out again. Unpack the archive anywhere on the
# box (a USB stick, "/tmp") and run from there:
#   sh install.sh              install (again: replaces what it installed)
#   sh install.sh uninstall    takes out what the install put in
# A file that is there already is kept, never overwritten; uninstall puts it
# back, and puts back the boot menu's configuration as it was. The flash's
# init script belongs to the firmware, which may change it after the
# install: uninstall takes out only the boot menu's line that the plug-in's
# Save added, and switches the lines Save switched back as they were.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# The running system's "/var" is the flash's writable partition.
flash=/var
undo=$flash/tuxbox/multiboot
record=$undo/record
kept=$undo/kept
plugins=$flash/tuxbox/plugins
# The installer's program, which the firmware's installer script runs.
programs=$flash/bin
skins=$flash/tuxbox/config/enigma/boot
# Files the plug-in and the boot menu change later, kept as they are now.
init=$flash/etc/init
later="$init $flash/tuxbox/config/enigma/pickstart.conf"
# What the plug-in's Save appends when the init script starts no boot menu.
menu_line="/bin/pickstart && /tmp/bm.sh"
nl='
'

fail() {
    echo "install.sh: $*" >&2
    exit 1
}
note() { # what path: one line of the record, on the flash before the change
    echo "$1 $2" >>"$record" && sync || fail "cannot write $record"
}
recorded() { grep -qxF -- "$1 $2" "$record" 2>/dev/null; }

# A directory the install makes is removed by the uninstall.
make_dir() {
    [ -d "$1" ] && return 0
    make_dir "$(dirname "$1")"
    note dir "$1"
    mkdir "$1" || fail "cannot make $1"
}

# Keeps what is at PATH (a file or a link) under $kept, unless this install
# put it there, then frees the name.
keep() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        recorded new "$1" && return 0
        recorded kept "$1" && return 0
        mkdir -p "$kept$(dirname "$1")" && note kept "$1" && mv "$1" "$kept$1" ||
            fail "cannot keep $1"
    else
        recorded new "$1" || note new "$1"
    fi
}

# Copies FILE to PATH through a temporary name: PATH is whole or not there.
put() { # file path [mode]
    keep "$2"
    cp "$1" "$2.new" && chmod "${3:-644}" "$2.new" && sync && mv -f "$2.new" "$2" ||
        fail "cannot write $2"
}

put_link() { # target path
    keep "$2"
    rm -f "$2.new" && ln -s "$1" "$2.new" && mv -f "$2.new" "$2" || fail "cannot write $2"
}

# The CPU an ELF file is built for, by name, from its header's machine field
# (read in the file's own byte order); "" when it cannot be read.
elf_cpu() { # file
    set -- $(od -An -tu1 -j4 -N16 "$1" 2>/dev/null)
    [ $# -eq 16 ] || return 0
    if [ "$2" = 2 ]; then machine=$((${15} * 256 + ${16})); else machine=$((${16} * 256 + ${15})); fi
    case $machine in
    3) echo i386 ;;
    8) echo mips ;;
    20) echo powerpc ;;
    21) echo powerpc64 ;;
    40) echo arm ;;
    62) echo x86_64 ;;
    183) echo aarch64 ;;
    *) echo "machine $machine" ;;
    esac
}

# The box's CPU by the same names, from the kernel's.
box_cpu() {
    m=$(uname -m 2>/dev/null)
    case $m in
    ppc | powerpc) echo powerpc ;;
    ppc64*) echo powerpc64 ;;
    i?86) echo i386 ;;
    arm*) echo arm ;;
    mips*) echo mips ;;
    *) echo "$m" ;;
    esac
}

# Programs of another CPU would be copied without a fault and then fail to
# load: the host would only say that the plug-in is not loaded.
same_cpu() {
    built=$(elf_cpu "$here/var/tuxbox/plugins/kestrix.so.0") box=$(box_cpu)
    if [ -z "$built" ] || [ -z "$box" ]; then
        echo "note: cannot tell which CPU this archive or this box has; installing all the same"
        return 0
    fi
    [ "$built" = "$box" ] ||
        fail "this archive is built for $built, but this box's CPU is $box (uname -m: $(uname -m)): its programs would not run here. Nothing was changed; use an archive built for $box."
}

install() {
    [ -f "$here/var/tuxbox/plugins/kestrix.so.0" ] && [ -f "$here/var/bin/imgunpack" ] ||
        fail "run me from the unpacked archive"
    same_cpu
    [ -f "$flash/etc/init" ] || fail "no init script at $flash/etc/init: is this the box?"
    # The record lives in the folder it records, so that folder and any
    # parents missing are noted once it is there.
    if [ ! -d "$undo" ]; then
        missing="" d=$undo
        while [ ! -d "$d" ]; do missing="$d $missing" d=$(dirname "$d"); done
        mkdir -p "$undo" || fail "cannot make $undo"
        for d in $missing; do note dir "$d"; done
    fi
    for f in $later; do
        recorded saved "$f" || recorded absent "$f" && continue
        # Noted only once the copy is whole: a copy cut short is made anew.
        if [ -f "$f" ]; then
            mkdir -p "$kept$(dirname "$f")" && cp -p "$f" "$kept$f.new" && sync &&
                mv -f "$kept$f.new" "$kept$f" && note saved "$f" || fail "cannot keep a copy of $f"
        else
            note absent "$f"
        fi
    done
    make_dir "$plugins"
    put "$here/var/tuxbox/plugins/kestrix.so.0" "$plugins/kestrix.so.0" 755
    put_link kestrix.so.0 "$plugins/kestrix.so"
    make_dir "$programs"
    put "$here/var/bin/imgunpack" "$programs/imgunpack" 755
    put "$here/var/bin/instprogress" "$programs/instprogress" 755
    make_dir "$skins"
    for f in "$here"/share/tuxbox/enigma/boot/*; do
        put "$f" "$skins/${f##*/}"
    done
    sync
    echo "installed: the plug-in in $plugins, its installer in $programs, the skin in $skins"
    [ -x /bin/pickstart ] ||
        echo "note: this firmware has no /bin/pickstart; the plug-in works, the boot menu does not"
}

# The file that a rewrite of PATH goes to: a link stays a link, and what it
# leads to gets the new bytes (the firmware's layout is the firmware's).
follow() {
    if [ -L "$1" ]; then readlink -f "$1"; else echo "$1"; fi
}

# Writes the text to FILE through a temporary file beside it, whose mode and
# owner are FILE's: FILE is old or new after a power cut, never torn.
rewrite() { # file text
    rm -f "$1.new" && cp -p "$1" "$1.new" && printf '%s' "$2" >"$1.new" && sync &&
        mv -f "$1.new" "$1"
}

# The line as the plug-in's switch sees it: without the blanks, ":" or "#"
# that switch it off.
bare() {
    b=${1#"${1%%[! ]*}"}
    case $b in [#:]*) b=${b#?} && b=${b#"${b%%[! ]*}"} ;; esac
}

# The init script as it is now, with each line the plug-in's Save switches
# (those naming "bm.sh" or "fwpro") as it was at the install, and the boot
# menu's line dropped when the script had none then. Every other line stays
# as the firmware has it now.
restore_init() { # script copy-from-the-install
    file=$(follow "$1") && [ -f "$file" ] && [ -f "$2" ] || return 1
    out="" ending=""
    while :; do
        if IFS= read -r line; then
            ending=$nl
        elif [ -n "$line" ]; then
            ending="" # the last line, without a line feed
        else
            break
        fi
        case $line in
        *bm.sh* | *fwpro*)
            bare "$line" && now=$b then=""
            while IFS= read -r old || [ -n "$old" ]; do
                bare "$old" && [ "$b" = "$now" ] && then=$old && break
            done <"$2"
            if [ -n "$then" ]; then
                line=$then
            elif [ "$now" = "$menu_line" ]; then
                continue
            fi
            ;;
        esac
        out=$out$line$ending
    done <"$file"
    # Save writes the script without its last line feed (and appends its
    # line after one): such a script ends again as it did at the install.
    if [ -z "$ending" ]; then
        if [ -s "$2" ] && [ -z "$(tail -c 1 "$2")" ]; then
            [ -n "$out" ] && [ "${out%"$nl"}" = "$out" ] && out=$out$nl
        else
            out=${out%"$nl"}
        fi
    fi
    printf '%s' "$out" | cmp -s - "$file" || rewrite "$file" "$out"
}

# The record read backwards: the last change is undone first. Each step
# can run again, so an uninstall cut short is finished by the next one.
uninstall() {
    [ -f "$record" ] || fail "nothing to uninstall: $record is missing"
    sed '1!G;h;$!d' "$record" | while read -r what path; do
        case $what in
        new) rm -f "$path" "$path.new" ;;
        # Noted before the move: a power cut may have left it in place.
        kept)
            rm -f "$path.new"
            if [ -e "$kept$path" ] || [ -L "$kept$path" ]; then mv -f "$kept$path" "$path"; fi
            ;;
        saved)
            if [ "$path" = "$init" ]; then
                restore_init "$path" "$kept$path"
            else
                file=$(follow "$path") && cp -p "$kept$path" "$file.new" && sync &&
                    mv -f "$file.new" "$file"
            fi
            ;;
        absent) rm -f "$path" ;;
        # sed has read the whole record before the first line comes out.
        dir) if [ "$path" = "$undo" ]; then rm -rf "$undo"; else rmdir "$path" 2>/dev/null || :; fi ;;
        esac || fail "cannot undo: $what $path (run uninstall again)"
    done || exit 1
    rm -rf "$undo"
    sync
    echo "uninstalled: what the install added is gone, what it kept is back"
}

case ${1:-install} in
install) install ;;
uninstall) uninstall ;;
*) echo "usage: sh install.sh [uninstall]" >&2; exit 2 ;;
esac
