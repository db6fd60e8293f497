#!/bin/sh
# Runs every libFuzzer program of a FUZZ=ON build for a bounded time, each
# from a copy of its seed corpus, and prints executions per second and in
# total. A failing input is kept in BUILD/fuzz/NAME/ as crash-* (or leak-,
# timeout-, oom-): once the fault is fixed, copy it to
# tests/fuzz/regressions/NAME/ so that the ordinary suite replays it.
# usage: run.sh BUILD SECONDS
set -u
build=$(cd "$1" && pwd) seconds=$2
src=$(cd "$(dirname "$0")" && pwd)
failed=0
printf '%-12s %12s %10s %s\n' target executions exec/s result
for corpus in "$src"/corpus/*/; do
    name=$(basename "$corpus")
    fuzzer=$build/bin/${name}_fuzzer
    work=$build/fuzz/$name
    [ -x "$fuzzer" ] || { echo "$name: $fuzzer not built" >&2; failed=1; continue; }
    mkdir -p "$work/corpus"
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
    [ "$status" -eq 0 ] || { result="FAILED (see $log)"; failed=1; }
    printf '%-12s %12s %10s %s\n' "$name" "${runs:-?}" "${speed:-?}" "$result"
done
exit $failed
