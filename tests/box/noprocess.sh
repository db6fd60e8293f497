#!/bin/sh
# A whole boot traced with strace: pickstart itself starts no process, not
# for the flash mount, not for keys or a skin change, not for the scripts.
SRC=$1 BUILD=$2
. "$SRC/tests/box/boxlib.inc"
command -v strace >/dev/null || { echo "strace is missing (scripts/install-deps.sh)" >&2; exit 1; }
# A leak check at the program's end stops its threads with ptrace, which a
# traced program cannot: with AddressSanitizer the trace has nothing to show.
case $SANITIZED in *address*)
    echo "skipped: the leak check of AddressSanitizer cannot run under strace"
    exit 77 ;;
esac
new_box noprocess
TRACE=$BOX/trace.log


traced_boot() { # [power-up events]
    rm -rf "$OUT"
    strace -f -qq --decode-pids=pidns -e trace=process,execve -o "$TRACE" \
        bash "$SRC/box/power-up.sh" --limit "$BOOT_LIMIT" "$BOX" "$OUT" "$@" >/dev/null 2>&1
    CONSOLE=$(cat "$OUT/console.log")
}

# A line for every process started by pickstart or one of its threads: the
# programs it ran, joined by ">" ("sh>chmod" for a shell that ran chmod);
# "pickstart" once when pickstart itself was seen at all. Ids come as strace
# sees them ("= 7 /* 22313 in strace's PID NS */"). Two passes: a child may
# run its program before its creation's result is written.
started_by_pickstart() {
    awk '
    function created(line,   m) {
        if (match(line, /\) += [0-9]+ \/\* [0-9]+ in strace/)) {
            m = substr(line, RSTART, RLENGTH)
            sub(/^.*\/\* /, "", m); sub(/ in strace/, "", m)
            return m
        }
        return ""
    }
    function note(parent, child, thread) {
        if (child == "") return
        if (thread) ours[child] = 1; else spawned[child] = 1
    }
    FNR == NR && /execve\("\/bin\/pickstart"/ && !($1 in ours) { ours[$1] = 1; seen = 1; next }
    FNR == NR && ($1 in ours) && /(clone3?|v?fork)\(/ {
        thread = index($0, "CLONE_THREAD") > 0
        if (index($0, "<unfinished") > 0) pendingThread[$1] = thread
        else note($1, created($0), thread)
        next
    }
    FNR == NR && ($1 in ours) && /<\.\.\. (clone3?|v?fork) resumed>/ {
        note($1, created($0), pendingThread[$1])
        next
    }
    FNR == NR { next }
    ($1 in spawned) && /execve\(/ {
        prog = $0; sub(/^[^"]*"/, "", prog); sub(/".*/, "", prog); sub(/.*\//, "", prog)
        before = ($1 in ran) ? ran[$1] ">" : ""
        ran[$1] = before prog
    }
    END {
        if (seen) print "pickstart"
        for (c in spawned) print (c in ran) ? ran[c] : "(no program)"
    }
    ' "$TRACE" "$TRACE"
}

pickstart_traced() { started_by_pickstart | grep -qx pickstart; }

unexpected() { started_by_pickstart | grep -vx pickstart || true; }

set_config /var/mnt/usb/fwpro/testing 0
traced_boot
check "traced boot: the remembered image starts" [ "$(started_images)" = fwpro/testing ]
check "traced boot: pickstart ran under the trace" pickstart_traced
check "timeout boot: pickstart starts no process ($(unexpected | tr '\n' ' '))" [ -z "$(unexpected)" ]

set_config /var/mnt/usb/image/classic 30
traced_boot lcd 1 key down lcd 2 key skin+ lcd 3 key ok
check "keys boot: the chosen image starts" [ -n "$(started_images)" ]
check "keys boot: pickstart starts no process ($(unexpected | tr '\n' ' '))" [ -z "$(unexpected)" ]

finish
