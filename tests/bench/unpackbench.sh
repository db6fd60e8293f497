#!/bin/sh
# make bench: the installer's unpack on this PC against Debian's unpack
# tools on the same large image's parts (box/kernel/benchparts.sh), all
# into memory in a private mount namespace: instructions (callgrind, the
# same count on every run, the kernel's work left out) and system calls
# (strace). The kernel box's bench (make bench-kernel) gives the box's own
# figures. usage: unpackbench.sh SRC BUILD
set -eu
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
work=$build/unpackbench
for tool in valgrind strace unsquashfs; do
    command -v $tool >/dev/null || { echo "unpackbench: $tool is not installed" >&2; exit 1; }
done
sh "$src/box/kernel/benchparts.sh" "$work/parts" "$build/bin/benchtree"
mkdir -p "$work/mem"

# In the namespace: each program once under callgrind and once under strace.
unshare -m sh -eu -s "$build/bin/imgunpack" "$work" <<'EOF'
imgunpack=$1 work=$2 parts=$2/parts mem=$2/mem
mount -t tmpfs unpackbench "$mem"
PATH=$PATH:/usr/sbin:/sbin
run() { # name program...
    name=$1
    shift
    rm -rf "$mem/medium" "$mem/tools" && mkdir -p "$mem/medium/fwpro/big" "$mem/tools"
    valgrind -q --tool=callgrind --callgrind-out-file="$work/$name.callgrind" "$@" >/dev/null 2>&1
    rm -rf "$mem/medium" "$mem/tools" && mkdir -p "$mem/medium/fwpro/big" "$mem/tools"
    strace -f -c -o "$work/$name.strace" "$@" >/dev/null 2>&1
}
run imgunpack "$imgunpack" "$mem/medium/fwpro/big" "$parts/cramfs.img" "$parts/squashfs.img"
run fsck.cramfs fsck.cramfs --extract="$mem/tools/root" "$parts/cramfs.img"
# One thread: the box has one CPU.
run unsquashfs unsquashfs -p 1 -q -n -d "$mem/tools/root" "$parts/squashfs.img"
EOF

count() { sed -n 's/^summary: *//p' "$work/$1.callgrind"; }
calls() { awk '$NF == "total" { print $(NF - 2) + 0 }' "$work/$1.strace"; }
ours=$(count imgunpack) cramfs=$(count fsck.cramfs) squashfs=$(count unsquashfs)
echo "Unpacking the large image's parts into memory on this PC (instructions, system calls):"
for name in imgunpack fsck.cramfs unsquashfs; do
    printf '  %-12s %14s %8s\n' "$name" "$(count $name)" "$(calls $name)"
done
awk -v a="$ours" -v b="$cramfs" -v c="$squashfs" \
    'BEGIN { printf "  imgunpack: %.2f x the instructions of both tools\n", a / (b + c) }'
