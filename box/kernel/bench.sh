#!/bin/bash
# The boot menu on the box's CPU, timed in the emulator's guest time: the
# kernel runs under -icount shift=0,sleep=off, where a busy CPU executes one
# instruction per nanosecond of guest time and idle waits take none, so
# the figures are the same on every run and every machine. Two power-ups
# (box/kernel/init, "bench"): the start-up of pickstart to its first
# complete menu page against the floor, picture_floor decoding and showing
# the same picture; a down key on the front keys to the next page; the
# plug-in's copy of an image file's two parts (core/partcopy, in copy_parts)
# against a plain read and write loop over the same bytes, in memory; and
# the installation of a large image (benchparts.sh) as the firmware runs it
# (instimg.sh with imgunpack, and instprogress drawing on the screens, to
# the template's "installed": the outcome's seconds on the screens are no
# work), the same installer without instprogress (what the progress costs is
# the difference), and imgunpack alone against Debian's unpack tools on the
# same parts, all into memory. The installations and the tools run twice
# in each power-up: the second runs count.
# usage: bench.sh KERNEL_DIR BOXDIR OUTDIR
set -u
[ $# -eq 3 ] || { echo "usage: bench.sh KERNEL_DIR BOXDIR OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/boxlib.inc"
start_run bench "$@"
# Six unpacks of a large image under the emulator take minutes of the
# host's time on a busy machine.
BOOT_LIMIT=900

# Guest microseconds between two lines of the kernel's log.
between() { # console first last
    awk -v a="$2" -v b="$3" '
        function stamp(line) { sub(/^\[ */, "", line); sub(/\].*/, "", line); return line * 1000000 }
        index($0, a) && !ta { ta = stamp($0) }
        index($0, b) && !tb { tb = stamp($0) }
        END { if (ta && tb) printf "%d\n", tb - ta + 0.5; else print "-" }' "$1"
}

# The spans timed, each as "first mark|last mark|what it is".
spans=("bench: floor start|bench: floor end|floor: decode and show the picture"
    "bench: menu start|boxlcd: picture 1|pickstart: power-up to the first menu page"
    "bench: key|boxlcd: picture 2|pickstart: down key to the next page"
    "bench: core copy start|bench: core copy end|core/partcopy: an image file's two parts"
    "bench: plain copy start|bench: plain copy end|plain read/write loop: the same bytes"
    "bench: install 1 start|bench: install 1 end|installation, first run (loads the programs)"
    "bench: install 2 start|bench: install 2 end|installation: instimg.sh with imgunpack and instprogress"
    "bench: plain install 2 start|bench: plain install 2 end|installation without instprogress"
    "bench: imgunpack 2 start|bench: imgunpack 2 end|imgunpack alone"
    "bench: tools 1 start|bench: tools 1 end|unpack tools, first run"
    "bench: tools 2 start|bench: tools 2 end|unpack tools: fsck.cramfs, then unsquashfs"
    "bench: tools 2 start|bench: tools 2 cramfs end|  of them fsck.cramfs --extract")

make_flash "" -1
make_medium_adding "$box/bigimage"
figures=()
same_trees=1
for run in 1 2; do
    power_up bench "printk.time=1 printk.devkmsg=on"
    wait_for 'bench: done'
    power_cut "bench-$run"
    log=$out/console-bench-$run.log
    line=
    for span in "${spans[@]}"; do
        IFS='|' read -r first last _ <<<"$span"
        line="$line $(between "$log" "$first" "$last")"
    done
    figures+=("${line# }")
    grep -e '\[kernel\] tree ' -e 'ended with' "$log" | sed "s/^/  run $run: /; s/\r//"
    # The installation, imgunpack and the tools wrote the same tree, each
    # ending well.
    trees=$(sed -n 's/^\[kernel\] tree [^:]*: \([0-9a-f]\{32\} [0-9a-f]\{32\}\).*/\1/p' "$log")
    [ "$(printf '%s\n' "$trees" | grep -c .)" = 3 ] &&
        [ "$(printf '%s\n' "$trees" | sort -u | wc -l)" = 1 ] &&
        [ "$(grep -c -e 'imgunpack ended with 0' -e 'unsquashfs ended with 0 0' "$log")" = 4 ] ||
        same_trees=0
done

# Guest milliseconds to a tenth: runs agree to a few microseconds (an
# answer from a virtual device still lands at the host's moment), which the
# tenth mostly hides; the unpacks' spans, some hundreds of milliseconds, to
# some tens (a timer's tick falls elsewhere).
ms() { [ "$1" = - ] && echo - || awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
echo "The kernel box, guest milliseconds (millions of instructions while busy):"
printf '  %-52s %8s %8s\n' "" "run 1" "run 2"
read -r -a one <<<"${figures[0]}"
read -r -a two <<<"${figures[1]}"
agree=1
for i in "${!spans[@]}"; do
    a=$(ms "${one[i]}") b=$(ms "${two[i]}")
    printf '  %-52s %8s %8s\n' "${spans[i]##*|}" "$a" "$b"
    # Within a tenth of a millisecond, or of a thousandth of the span.
    awk -v a="${one[i]}" -v b="${two[i]}" 'BEGIN {
        d = a - b; if (d < 0) d = -d
        exit !(a != "-" && b != "-" && (d < 100 || d <= a / 1000)) }' || agree=0
done
echo "  guest microseconds: run 1 ${figures[0]}, run 2 ${figures[1]}"
for run in 1 2; do
    read -r floor menu _ core plain _ install bare unpack _ tools _ <<<"${figures[run - 1]}"
    printf '  run %d: start-up %s x the floor, part copy %s x the plain copy\n' "$run" \
        "$(ratio "$menu" "$floor")" "$(ratio "$core" "$plain")"
    printf '  run %d: installation %s x the unpack tools, imgunpack alone %s x\n' "$run" \
        "$(ratio "$install" "$tools")" "$(ratio "$unpack" "$tools")"
    printf '  run %d: the progress program adds %s %% to the unpack\n' "$run" \
        "$(awk -v a="$install" -v b="$bare" -v u="$unpack" \
            'BEGIN { if (a == "-" || b == "-" || u == "-" || u == 0) print "-"; else printf "%.1f", 100 * (a - b) / u }')"
done
if [ $same_trees = 1 ]; then
    echo "the installation, imgunpack and the tools wrote the same tree"
else
    echo "the trees written differ"
    exit 1
fi
if [ $agree = 1 ]; then
    echo "the two runs agree"
else
    echo "the two runs differ"
    exit 1
fi
