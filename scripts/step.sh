#!/bin/bash
# Runs one step of a build or test stage and prints its wall time and the
# CPU time of everything it ran (user + system), so that the figures mean
# something on a loaded machine: the CPU time does not grow with the load.
# With STEP_LOG set, the line is also appended there (.ci/run's summary).
# usage: step.sh NAME COMMAND...
[ $# -ge 2 ] || { echo "usage: step.sh NAME COMMAND..." >&2; exit 2; }
name=$1
shift
start=$(date +%s.%N)
"$@"
status=$?
wall=$(echo "$start $(date +%s.%N)" | awk '{ printf "%.0f", $2 - $1 }')
# The second line of "times" (which must run in this shell, not in a
# subshell): user and system time of the children, all of them the step's.
times >"${TMPDIR:-/tmp}/step.$$"
cpu=$(tail -n 1 "${TMPDIR:-/tmp}/step.$$" | tr -d 's' | awk '
    function secs(t) { split(t, p, "m"); return p[1] * 60 + p[2] }
    { printf "%.0f", secs($1) + secs($2) }')
rm -f "${TMPDIR:-/tmp}/step.$$"
line=$(printf 'ci: %-16s %5s s wall %5s s CPU%s' "$name" "$wall" "$cpu" "$([ $status -eq 0 ] || echo " (failed: $status)")")
echo "$line"
[ -z "${STEP_LOG:-}" ] || echo "$line" >>"$STEP_LOG"
exit $status
