#!/usr/bin/env bash
# Runs a command with each write(2) of it, and of every process it starts,
# held back a moment once done; fails when any of those writes of our own
# code found a pipe whose reader had gone:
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
#
# Only the pipelines of our own code are judged: a program outside the
# project may build pipelines of its own that stop early (a version
# manager's `python3` shim, Debian's `mvn`, both shell scripts), and a
# check's verdict must not rest on them. A broken write is judged by the
# program that started its writer, as that program was when it forked it
# (a pipeline's writers are forked by the shell that runs the pipeline,
# a subshell by its shell):
#   - a program under the project or TMPDIR (a script, a scratch copy of
#     one, a program of the build) is ours;
#   - so is a shell running such a script; a script elsewhere, run by
#     its full path (its first line naming its interpreter, as Debian's
#     mvn) or by a shell given its full path, is not;
#   - any other program (env, timeout, xargs, python3, java, a shell
#     running `-c` text or a script by a relative path) is as ours as the
#     program that started its process: a pipeline it runs for us, or an
#     outside shim's `exec` of what we asked for, stays ours;
#   - the command itself is ours.
# strace follows every process, its writes printed bare (raw: no buffer
# read), and an awk program (slow_writes_judge.awk, beside this file)
# reads its output as it comes, keeping for each process (a pid, anew
# once it has ended: pids come round again) the programs it ran and who
# forked it (in a pid namespace, where a fork returns the namespace's
# number, the child that asks for its pid by that number; a child found so
# by no one, as the command itself, is ours);
# when the command has ended, it names the broken writes that are ours.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with_slow_writes.sh <command> [arguments]" >&2; exit 2; }
command -v strace >/dev/null || { echo "with_slow_writes.sh: strace is not installed" >&2; exit 2; }
# LeakSanitizer stops the world through ptrace, which a process that
# strace follows cannot take: a sanitized program run here is checked for
# all else, and for leaks by the suite's own tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d) || {
  echo "with_slow_writes.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$work"' EXIT

# Where our own programs live, each as named and as the file system has it
# (one a line): the project (two folders above this file) and TMPDIR.
ours=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd && pwd -P)$'\n'$(cd "$(dirname "$work")" && pwd && pwd -P)

status=0
SLOW_WRITES_OURS=$ours SLOW_WRITES_JUDGE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/slow_writes_judge.awk SLOW_WRITES_BROKEN=$work/broken \
  strace -f --seccomp-bpf -q -xx -s 4096 \
         -E SLOW_WRITES_OURS -E SLOW_WRITES_JUDGE -E SLOW_WRITES_BROKEN \
         -o '|LC_ALL=C exec awk -f "$SLOW_WRITES_JUDGE" >"$SLOW_WRITES_BROKEN"' \
         -e trace=write,execve,?execveat,clone,?clone3,?fork,?vfork,getpid -e raw=write -e signal=none \
         -e inject=write:delay_exit=1ms "$@" || status=$?
broken=$(cat "$work/broken" 2>/dev/null) || broken=""
[ "${broken##*$'\n'}" = "read whole" ] || {
  echo "with_slow_writes.sh: the trace of the command was not read to its end: nothing is judged" >&2
  exit 2
}
broken=${broken%"read whole"}
if [ -n "$broken" ]; then
  echo "with_slow_writes.sh: a writer outlived the reader of its pipe (process<program> write):" >&2
  sed 's/^/  /' <<<"${broken%$'\n'}" >&2
  exit 1
fi
exit "$status"
