#!/usr/bin/env bash
# Runs a command with each write(2) of it, and of every process it starts,
# held back a moment once done; fails when any of those writes found a
# pipe whose reader had gone:
#   with_slow_writes.sh <command> [arguments]
# A pipeline's writer then writes its lines a millisecond apart, so a
# reader that stops at the first line it wants (grep -q, head -n 1) has
# gone before the writer's next line in nearly every run, not only in the
# rare one that a busy machine schedules so (the fewer lines the writer
# has left, the narrower that window: 3 lines left, as a check once had,
# were caught in 9 runs of 10 on a busy machine). Under pipefail the
# writer's SIGPIPE is then the pipeline's status, and a check's verdict
# would hang on the schedule; where the status is not taken, the broken
# write is still shown. Otherwise the command's own status is the
# script's.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with_slow_writes.sh <command> [arguments]" >&2; exit 2; }
command -v strace >/dev/null || { echo "with_slow_writes.sh: strace is not installed" >&2; exit 2; }
# LeakSanitizer stops the world through ptrace, which a process that
# strace follows cannot take: a sanitized program run here is checked for
# all else, and for leaks by the suite's own tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
trace=$(mktemp) || {
  echo "with_slow_writes.sh: no temporary file can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -f "$trace"' EXIT
status=0
strace -f --seccomp-bpf -qq -Y -o "$trace" -e trace=write -e status=failed -e signal=none \
       -e inject=write:delay_exit=1ms "$@" || status=$?
if grep -q 'EPIPE' "$trace"; then
  echo "with_slow_writes.sh: a writer outlived the reader of its pipe (process<program> write):" >&2
  grep 'EPIPE' "$trace" | sed 's/^/  /' >&2
  exit 1
fi
exit "$status"
