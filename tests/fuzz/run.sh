#!/bin/bash
# Runs every libFuzzer program of a FUZZ=ON build for a bounded time, each
# from a copy of its seed corpus, and prints executions per second and in
# total. JOBS targets run at a time (default: one per core): each is one
# process on one core, and the bounds below are per process. A failing
# input is kept in BUILD/fuzz/NAME/ as crash-* (or leak-, timeout-, oom-):
# once the fault is fixed, copy it to tests/fuzz/regressions/NAME/ so that
# the ordinary suite replays it.
# usage: run.sh BUILD SECONDS [JOBS]
set -u
build=$(cd "$1" && pwd) seconds=$2 jobs=${3:-$(nproc)}
src=$(cd "$(dirname "$0")" && pwd)

# One target: its line of the table into BUILD/fuzz/NAME/result; fails
# when the target found something.
fuzz_one() { # corpus-dir
    local corpus=$1 name fuzzer work limits asan options log status runs speed result
    name=$(basename "$corpus")
    fuzzer=$build/bin/${name}_fuzzer
    work=$build/fuzz/$name
    mkdir -p "$work/corpus"
    rm -f "$work/result"
    [ -x "$fuzzer" ] || { printf '%-12s %12s %10s %s\n' "$name" - - "FAILED ($fuzzer not built)" >"$work/result"; return 1; }
    cp "$corpus"/* "$work/corpus/"
    # Inputs that once failed are seeds too.
    [ -d "$src/regressions/$name" ] && cp "$src/regressions/$name"/* "$work/corpus/"
    log=$work/log
    # Each target's bounds on one input, so that a slow or greedy input is
    # a finding. The image-file check must read any part within 2 s of CPU
    # and 16 MiB: under the sanitizers that is about three times the time
    # and twice the memory, on top of the process's own (about 80 MiB with
    # its corpus, the sanitizers' quarantine of freed memory held at 16 MiB).
    # The resident size is sampled each second: one allocation beyond the
    # bound is caught at once, a short peak of many small ones may slip by.
    case $name in
    imagefile) limits="-timeout=6 -malloc_limit_mb=32 -rss_limit_mb=144"
        asan=quarantine_size_mb=16 ;;
    *) limits="-timeout=30 -rss_limit_mb=1024" asan= ;;
    esac
    options=${ASAN_OPTIONS:-}
    [ -z "$asan" ] || options=${options:+$options:}$asan
    (cd "$work" && ASAN_OPTIONS=$options "$fuzzer" -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$work/" $limits -max_len=65536 corpus) >"$log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    result=ok
    [ "$status" -eq 0 ] || result="FAILED (see $log)"
    printf '%-12s %12s %10s %s\n' "$name" "${runs:-?}" "${speed:-?}" "$result" >"$work/result"
    [ "$status" -eq 0 ]
}

failed=0
running=0
for corpus in "$src"/corpus/*/; do
    if [ $running -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    fuzz_one "$corpus" &
    running=$((running + 1))
done
while [ $running -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
printf '%-12s %12s %10s %s\n' target executions exec/s result
for corpus in "$src"/corpus/*/; do
    cat "$build/fuzz/$(basename "$corpus")/result"
done
exit $failed
