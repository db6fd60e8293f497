#!/bin/bash
# The boot menu on the box's CPU, timed in the emulator's guest time: the
# kernel runs under -icount shift=0,sleep=off, where a busy CPU executes one
# instruction per nanosecond of guest time and idle waits take none, so
# the figures are the same on every run and every machine. Two power-ups
# (box/kernel/init, "bench"): the start-up of pickstart to its first
# complete menu page against the floor, picture_floor decoding and showing
# the same picture; a down key on the front keys to the next page; and the
# plug-in's copy of an image file's two parts (core/partcopy, in copy_parts)
# against a plain read and write loop over the same bytes, in memory.
# usage: bench.sh KERNEL_DIR BOXDIR OUTDIR
set -u
[ $# -eq 3 ] || { echo "usage: bench.sh KERNEL_DIR BOXDIR OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/boxlib.inc"
start_run bench "$@"

# Guest microseconds between two lines of the kernel's log.
between() { # console first last
    awk -v a="$2" -v b="$3" '
        function stamp(line) { sub(/^\[ */, "", line); sub(/\].*/, "", line); return line * 1000000 }
        index($0, a) && !ta { ta = stamp($0) }
        index($0, b) && !tb { tb = stamp($0) }
        END { if (ta && tb) printf "%d\n", tb - ta + 0.5; else print "-" }' "$1"
}

make_flash "" -1
make_medium ext2
figures=()
for run in 1 2; do
    power_up bench "printk.time=1 printk.devkmsg=on"
    wait_for 'bench: done'
    power_cut "bench-$run"
    log=$out/console-bench-$run.log
    figures+=("$(between "$log" 'bench: floor start' 'bench: floor end') \
$(between "$log" 'bench: menu start' 'boxlcd: picture 1') $(between "$log" 'bench: key' 'boxlcd: picture 2') \
$(between "$log" 'bench: core copy start' 'bench: core copy end') \
$(between "$log" 'bench: plain copy start' 'bench: plain copy end')")
done

# Guest milliseconds to a tenth: runs agree to a few microseconds (an
# answer from a virtual device still lands at the host's moment), which the
# tenth hides.
ms() { [ "$1" = - ] && echo - || awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }
rows=("floor: decode and show the picture" "pickstart: power-up to the first menu page"
    "pickstart: down key to the next page" "core/partcopy: an image file's two parts"
    "plain read/write loop: the same bytes")
echo "The kernel box, guest milliseconds (millions of instructions while busy):"
printf '  %-44s %8s %8s\n' "" "run 1" "run 2"
read -r -a one <<<"${figures[0]}"
read -r -a two <<<"${figures[1]}"
agree=1
for i in 0 1 2 3 4; do
    a=$(ms "${one[i]}") b=$(ms "${two[i]}")
    printf '  %-44s %8s %8s\n' "${rows[i]}" "$a" "$b"
    [ "$a" = "$b" ] && [ "$a" != - ] || agree=0
done
echo "  guest microseconds: run 1 ${figures[0]}, run 2 ${figures[1]}"
for run in 1 2; do
    read -r floor menu _ core plain <<<"${figures[run - 1]}"
    [ "$floor" != - ] && [ "$menu" != - ] && printf '  run %d: start-up %s x the floor\n' "$run" \
        "$(awk -v m="$menu" -v f="$floor" 'BEGIN { printf "%.2f", m / f }')"
    [ "$core" != - ] && [ "$plain" != - ] && printf '  run %d: part copy %s x the plain copy\n' "$run" \
        "$(awk -v c="$core" -v p="$plain" 'BEGIN { printf "%.2f", c / p }')"
done
if [ $agree = 1 ]; then
    echo "the two runs agree"
else
    echo "the two runs differ"
    exit 1
fi
