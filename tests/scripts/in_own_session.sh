#!/usr/bin/env bash
# Runs a command in a session of its own, as a person's terminal runs a
# script, and ends that session with itself: the tests that judge what a
# script leaves of its session (the main-job runs) start it here.
#
#   in_own_session.sh SESSION_FILE COMMAND [ARGUMENTS...]
#
# Writes the session's id (its first process's pid) to SESSION_FILE and
# exits with COMMAND's status. This shell stays in its caller's process
# group: a signal that ends the group (SIGINT, SIGTERM or SIGHUP, as the
# end of scripts/test_all.sh sends) ends the session too (SIGTERM, and
# SIGKILL for what still runs 10 s later) before this shell ends on it,
# so nothing the test started outlives the run that ran it. A session
# left to run on its own would outlive it, since no signal to the group
# reaches it.
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../../scripts/lib/process_life.sh"
session_file=${1:?usage: in_own_session.sh SESSION_FILE COMMAND [ARGUMENTS...]}
shift
[ $# -gt 0 ] || { echo "usage: in_own_session.sh SESSION_FILE COMMAND [ARGUMENTS...]" >&2; exit 2; }

# Ends the session and then this shell, as the signal SIGNAL would have.
end_session() {
  trap '' INT TERM HUP
  pkill -TERM -s "$session" 2>/dev/null
  wait_while 10 session_runs "$session" || {
    pkill -KILL -s "$session" 2>/dev/null
    wait_while 5 session_runs "$session"
  }
  trap - "$1"
  kill -s "$1" "$$"
}

# A signal before the session is known is kept for then.
signalled=""
trap 'signalled=INT' INT
trap 'signalled=TERM' TERM
trap 'signalled=HUP' HUP
# The command in the background of a shell without job control ignores
# SIGINT, and whatever this shell's caller ignored (nohup's SIGHUP) no
# trap can give back: it starts with every signal at its default action,
# as from a terminal. Not a group's first process, setsid makes the
# session in place.
(exec setsid env --default-signal "$@") <&0 &
session=$!
echo "$session" >"$session_file"
trap 'end_session INT' INT
trap 'end_session TERM' TERM
trap 'end_session HUP' HUP
[ -z "$signalled" ] || end_session "$signalled"
status=0
# A trap ends the wait before the command ends; the trap ends this shell.
wait "$session" || status=$?
exit "$status"
