#!/bin/sh
# Stands in for "/var/bin/imgunpack" in the demo, the box tests and the
# kernel box's life, so that the screens can be photographed while an
# installation is under way: runs the real program ("imgunpack.real" beside
# it) and passes its progress on, but holds it after the first line at or
# past half-way until "/tmp/progress-go" exists. The exit status is the
# real program's.
real=${0%/*}/imgunpack.real
[ "${1:-}" = --progress ] || exec "$real" "$@"
status=/tmp/.heldunpack.$$
{
    "$real" "$@"
    echo $? >"$status"
} | {
    held=0
    set -f
    while IFS= read -r line; do
        printf '%s\n' "$line"
        set -- $line
        if [ $held = 0 ] && [ "$1" = unpacked ] && [ $(($2 * 2)) -ge "$3" ]; then
            held=1
            while [ ! -e /tmp/progress-go ]; do sleep 0.05; done
        fi
    done
}
code=$(cat "$status" 2>/dev/null)
rm -f "$status"
exit "${code:-1}"
