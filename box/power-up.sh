#!/bin/bash
# Powers the emulated box up and lets it boot: the box's init runs the flash
# start-up, whose init script runs pickstart and then the /tmp/bm.sh it left.
# The box runs in private mount, pid and network namespaces under chroot.
#
# usage: power-up.sh [--no-medium] [--limit SECONDS] [--tag TAG] BOXDIR OUTDIR [EVENT...]
# events, run in order once the box is up:
#   wait SECONDS      let time pass
#   lcd N             wait until the front display has been updated N times
#   key NAME|NUMBER   remote control: up down skin+ skin- ok start, the GUI
#                     host's keys (left right exit 0..9 red green yellow blue
#                     plugins, see the README's key map), or a code
#   type TEXT         the keys that type TEXT into the host's text field in
#                     edit mode, as a remote user presses them
#   tree NAME         the host's widget tree, saved as OUTDIR/tree-NAME.txt
#                     once the keys before it have been handled
#   log N TEXT        wait until the console shows TEXT in N lines
#   touch PATH        create an empty file in the box (for example the
#   rm PATH           host's restart marker) / remove one
#   front NAME|NUMBER front keys: up down ok none, or a raw value
#   shot NAME         save the TV and the LCD as OUTDIR/tv-NAME.png, lcd-NAME.png
#   run COMMAND       run the command line in the box as at its prompt (see
#                     shell.sh), its output on the console; it must succeed
#   off               switch the box off now, whatever it is doing
# An event that cannot be carried out (an unknown one, a key without a code,
# a wait for the display, the console or the widget tree that the limit
# ends, a command that fails) stops the events: the box is switched off and
# the exit status is 1, with a message naming the event.
# The box is switched off when an image reports its start, when the flash
# start-up has ended, or after the limit; then the screens are saved as
# OUTDIR/tv-end.png and lcd-end.png and the console as OUTDIR/console.log.
# With --tag TAG every name gets TAG- in front (tv-TAG-NAME.png,
# console-TAG.log), so that several boots can share one OUTDIR.
set -u
here=$(cd "$(dirname "$0")" && pwd)
medium_on=1 limit=60 tag=
while [ $# -gt 0 ]; do
    case $1 in
    --no-medium) medium_on=0; shift ;;
    --limit) limit=$2; shift 2 ;;
    --tag) tag=$2-; shift 2 ;;
    *) break ;;
    esac
done
box=$(cd "$1" && pwd) out=$2
shift 2
root=$box/root medium=$box/medium
mkdir -p "$out"
out=$(cd "$out" && pwd)
console=$out/console${tag:+-${tag%-}}.log
# The box's CPU (assemble.sh): the byte order of its key records, and the
# build's boxshot and hostkeys, made for the box's CPU with the rest, and how
# they are started (through the emulator for a foreign CPU).
byteorder=little run= tools=$(dirname "$here")/build/bin
[ -f "$box/cpu" ] && . "$box/cpu"
boxshot=${BOXSHOT:-$tools/boxshot}
hostkeys=${HOSTKEYS:-$(dirname "$boxshot")/hostkeys}

# A fresh power-up: RAM is empty, the flash and the medium keep what they hold.
find "$root/tmp" -mindepth 1 -delete 2>/dev/null
find "$medium" -maxdepth 3 -name started -delete 2>/dev/null
[ -f "$root/dev/dbox/lcd0" ] && : > "$root/dev/dbox/lcd0"

# Keep the key devices' writing ends open for the whole boot, so that the
# program's opens do not wait and our keys can be sent.
[ -p "$root/dev/rawir2" ] && exec 3<>"$root/dev/rawir2"
[ -p "$root/dev/dbox/fpkeys0" ] && exec 4<>"$root/dev/dbox/fpkeys0"

# The console is written in append mode: what the run event's commands
# print lands after what the box printed, never over it.
. "$here/boxns.inc"
: >"$console"
box_enter --init /sbin/init >>"$console" 2>&1 &
boxpid=$!

send() { # fd value: a 2-byte record in the box's byte order
    local low high
    low=$(printf '\\x%02x' $(($2 & 255)))
    high=$(printf '\\x%02x' $(($2 >> 8 & 255)))
    if [ "$byteorder" = big ]; then printf "$high$low" >&"$1"; else printf "$low$high" >&"$1"; fi
}
# A number as the shell reads it (decimal, or hex with 0x), or false.
number() {
    [[ $1 =~ ^(0[xX][0-9a-fA-F]+|[0-9]+)$ ]] && echo $(($1))
}
remote_code() {
    case $1 in
    up) echo 33 ;; down) echo 34 ;; skin+) echo 35 ;; skin-) echo 36 ;; ok) echo 37 ;;
    start) echo 82 ;;
    *) $run "$hostkeys" key "$1" 2>/dev/null || number "$1" ;;
    esac
}
front_value() {
    case $1 in
    up) echo 5 ;; down) echo 3 ;; ok) echo 6 ;; none) echo 7 ;; *) number "$1" ;;
    esac
}
lcd_updates() {
    local size
    size=$(stat -c %s "$root/dev/dbox/lcd0" 2>/dev/null || echo 0)
    echo $((size / 960))
}
shot() {
    [ -x "$boxshot" ] || { echo "no boxshot at $boxshot" >&2; return 1; }
    $run "$boxshot" tv "$root" "$out/tv-$tag$1.png" && echo "screen: $out/tv-$tag$1.png" &&
        $run "$boxshot" lcd "$root" "$out/lcd-$tag$1.png" && echo "lcd:    $out/lcd-$tag$1.png"
}
# A path inside the box; anything that could reach outside is refused.
box_path() {
    case /$1/ in
    */../*) echo "power-up: refusing path $1" >&2; return 1 ;;
    esac
    echo "$root/${1#/}"
}
log_count() {
    local n
    n=$(grep -cF -- "$1" "$console" 2>/dev/null)
    echo "${n:-0}"
}
tree() {
    local file=$root/tmp/guihost.tree code
    rm -f "$file"
    code=$(remote_code tree) && send 3 "$code" || return 1
    while [ ! -e "$file" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    [ -e "$file" ] && cp "$file" "$out/tree-$tag$1.txt" && echo "tree:   $out/tree-$tag$1.txt"
}
booted() {
    grep -q -e '^\[image\]' -e '^\[box\] flash init script ended' "$console" 2>/dev/null
}
# The box's first process (its init) as this PC sees it: the child of unshare.
box_init() {
    cat "/proc/$boxpid/task/$boxpid/children" 2>/dev/null | awk '{ print $1 }'
}
# Runs a command line in the running box, in its namespaces and under its
# root, as shell.sh does in a box of its own; its output goes to the console.
box_run() {
    local init
    init=$(box_init)
    [ -n "$init" ] || { echo "the box is not running" >&2; return 1; }
    nsenter --target "$init" --mount --pid --net --root --wd \
        /bin/env -i PATH=/bin:/sbin HOME=/ /bin/sh -c "$1" >>"$console" 2>&1
}
deadline=$((SECONDS + limit))
off=0 failed=

# fail WHY: the event at hand cannot be carried out.
fail() {
    failed="event '$event' cannot be carried out${1:+: $1}"
}

while [ $# -gt 0 ] && [ -z "$failed" ]; do
    event=$1
    case $1 in
    wait | lcd | key | type | tree | touch | rm | front | shot | run) n=1 ;;
    log) n=2 ;;
    *) n=0 ;;
    esac
    if [ $# -le $n ]; then
        fail "it needs $n argument(s)"
        break
    fi
    event="${*:1:n+1}"
    case $1 in
    wait) sleep "$2" || fail ;;
    lcd) while [ "$(lcd_updates)" -lt "$2" ] && [ $SECONDS -lt $deadline ] && ! booted; do
            sleep 0.05
        done
        [ "$(lcd_updates)" -ge "$2" ] || booted ||
            fail "the front display was updated $(lcd_updates) times within ${limit}s" ;;
    key) code=$(remote_code "$2") && send 3 "$code" || fail "no such key" ;;
    type) codes=$($run "$hostkeys" type "$2") || fail "the host's keys cannot type it"
        for code in $codes; do [ -z "$failed" ] && { send 3 "$code" || fail; }; done ;;
    tree) tree "$2" || fail "no widget tree within ${limit}s" ;;
    log) while [ "$(log_count "$3")" -lt "$2" ] && [ $SECONDS -lt $deadline ]; do
            sleep 0.05
        done
        [ "$(log_count "$3")" -ge "$2" ] || fail "the console showed it $(log_count "$3") times within ${limit}s" ;;
    touch) p=$(box_path "$2") && : > "$p" || fail ;;
    rm) p=$(box_path "$2") && rm -f "$p" || fail ;;
    front) code=$(front_value "$2") && send 4 "$code" || fail "no such front key" ;;
    shot) shot "$2" || fail ;;
    run) box_run "$2" || fail "exit status $?" ;;
    off) off=1 ;;
    *) fail "no such event" ;;
    esac
    [ $off = 1 ] && break
    shift $((n + 1))
done

[ -n "$failed" ] && off=1
while [ $off = 0 ] && ! booted && [ $SECONDS -lt $deadline ] && kill -0 $boxpid 2>/dev/null; do
    sleep 0.1
done
[ $off = 1 ] || sleep 0.3
[ -x "$boxshot" ] && shot end
# unshare ignores SIGTERM while it waits; its death takes the box with it.
{
    kill -KILL $boxpid
    wait $boxpid
} 2>/dev/null
if ! booted && [ $off = 0 ]; then
    echo "power-up: the box did not finish booting within ${limit}s" >&2
    # Someone trying an image of their own needs to know whether it was
    # started at all, and what this script waits for.
    image=$(sed -n 's/^chroot \(.*\) \.\.\/go$/\1/p' "$root/tmp/bm.sh" 2>/dev/null)
    if [ -n "$image" ]; then
        echo "power-up: /tmp/bm.sh started the image $image; an image counts as started once" \
            "a line beginning with \"[image]\" reaches the console, $console" >&2
    else
        echo "power-up: no image was started, and the flash's init script did not end;" \
            "see the console, $console" >&2
    fi
fi
if [ -n "$failed" ]; then
    echo "power-up: $failed; the box was switched off" >&2
    exit 1
fi
exit 0
