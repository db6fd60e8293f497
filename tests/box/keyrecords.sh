#!/bin/sh
# The runner's key records reach the box's key devices as 2-byte values in
# the byte order of the box's CPU (the order its programs read them in).
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
new_box keyrecords

# A flash init script that shows the bytes of one record from each device.
cat >"$ROOT/var/etc/init" <<'SCRIPT'
#!/bin/sh
echo remote: $(dd if=/dev/rawir2 bs=2 count=1 2>/dev/null | od -An -tx1)
echo front: $(dd if=/dev/dbox/fpkeys0 bs=2 count=1 2>/dev/null | od -An -tx1)
SCRIPT

# The ELF header's data byte of the box's programs: 1 little-, 2 big-endian.
order=$(od -An -tu1 -j5 -N1 "$BUILD/bin/pickstart" | tr -d ' ')
boot_box wait 1 key 0x1234 front ok
if [ "$order" = 2 ]; then
    check "remote: high byte first" console_has "remote: 12 34"
    check "front: high byte first" console_has "front: 00 06"
else
    check "remote: low byte first" console_has "remote: 34 12"
    check "front: low byte first" console_has "front: 06 00"
fi

finish
