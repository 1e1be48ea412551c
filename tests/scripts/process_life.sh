# What the tests' own scripts know of a process, as the scripts they check
# know it (scripts/lib/process_life.sh, sourced), and a pid namespace whose
# first process never reaps, as the containers of many CI systems run.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/process_life.sh"
source "$(dirname "${BASH_SOURCE[0]}")/namespace_right.sh"
tests_process_life=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/process_life.sh

# Whether the namespace that the unshare noted as UNSHARE makes has its
# first process, or unshare has ended (it could make none).
namespace_settled() { first_process "${1%% *}" >/dev/null || ! process_runs "$1"; }
# The first process of the namespace that the unshare UNSHARE made, once
# it runs `sleep`: a child of unshare's, which mounts the namespace's /proc
# before (a command entered there sooner would read the machine's).
first_process() {
  local children name
  children=$(cat "/proc/$1/task/$1/children" 2>/dev/null) && [ -n "$children" ] &&
    read -r name 2>/dev/null <"/proc/${children%% *}/comm" && [ "$name" = sleep ] &&
    echo "${children%% *}"
}

# Whether the process PID is a zombie.
zombie() {
  local stat
  IFS= read -r stat 2>/dev/null <"/proc/$1/stat" && stat=${stat##*) } && [ "${stat%% *}" = Z ]
}
# The state (R, S, Z...), the parent, the process group or the session of
# the process PID, as its stat line says (FIELD: state, parent, group or
# session); nothing when there is no such process.
stat_field() {
  local stat fields
  IFS= read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  case $2 in
    state) echo "${fields[0]}" ;;
    parent) echo "${fields[1]}" ;;
    group) echo "${fields[2]}" ;;
    session) echo "${fields[3]}" ;;
  esac
}
# Whether the process PID has another parent than PARENT.
handed_on() { [ "$(stat_field "$1" parent)" != "$2" ]; }
# Starts a process whose parent ends at once, and prints its pid. It ends
# once it has been handed to another parent (the first process of its pid
# namespace), within 30 s: ended sooner, its parent would reap it. The
# parent is named to it, as it may be gone before the child could ask.
orphan_that_ends() {
  bash -c 'bash -c "source \"\$0\"; wait_until 30 handed_on \$BASHPID \$1" "$0" "$$" \
             </dev/null >/dev/null 2>&1 & echo $!' "$tests_process_life"
}
# The proof, run in a namespace, that its first process never reaps: an
# orphan that ends there (its parent gone before it) stays a zombie. It
# says which step failed.
reapless_proof='source "$1"
orphan=$(orphan_that_ends) && [ -n "$orphan" ] || { echo "no orphan could be started there" >&2; exit 1; }
wait_until 10 zombie "$orphan" || {
  echo "the orphan $orphan was not seen as a zombie in 10 s: its parent [$(stat_field "$orphan" parent)]," \
       "its state [$(stat_field "$orphan" state)] (empty: gone, reaped)" >&2
  exit 1
}'

# Runs COMMAND... in a pid namespace of its own whose first process is a
# `sleep` that never reaps (so that what ends there unreaped stays a
# zombie), with its own /proc. Making one needs root with the right to make
# namespaces (CAP_SYS_ADMIN; in a container, one started with
# --privileged). Its exit status is COMMAND's; 125 when no namespace could
# be made, saying why.
in_reapless_namespace() {
  local unshare init status=0 said
  said=$(mktemp) || return 125
  unshare --pid --fork --mount-proc --kill-child sleep 3600 2>"$said" &
  unshare=$(noted "$!")
  if ! wait_until 10 namespace_settled "$unshare" || ! init=$(first_process "${unshare%% *}"); then
    wait "${unshare%% *}"
    namespace_right_missing "no pid namespace could be made (unshare --pid)" "$(head -n 1 "$said")" >&2
    rm -f "$said"
    return 125
  fi
  rm -f "$said"
  if ! nsenter --target "$init" --pid --mount -- bash -c "$reapless_proof" _ "$tests_process_life"; then
    echo "the pid namespace made is not one whose first process never reaps:" \
         "an orphan that ended there did not stay a zombie" >&2
    status=125
  else
    nsenter --target "$init" --pid --mount --wd="$PWD" -- "$@" || status=$?
  fi
  # unshare ignores SIGTERM while its child runs; the end of the first
  # process ends everything left in the namespace (unshare's complaint
  # about it is noise).
  kill -KILL "$init" 2>/dev/null
  wait "${unshare%% *}" 2>/dev/null
  return "$status"
}

# Whether the signal SIGNAL (a name, as `kill -l` gives it) is in the mask
# FIELD of the process PID's status: SigIgn, ignored; SigBlk, blocked.
signal_in_mask() {
  local key value bit
  bit=$(($(kill -l "$3") - 1))
  while read -r key value; do
    [ "$key" = "$1:" ] || continue
    (((16#$value >> bit) & 1))
    return
  done 2>/dev/null <"/proc/$2/status"
  return 1
}
# Whether the run PID takes SIGNAL (a name) as a row NAME would send it;
# when the run ignores it, prints why the row cannot judge its end.
signal_reaches_run() {
  ! signal_in_mask SigIgn "$2" "$3" && return 0
  echo "$1: the run ignores SIG$3 as the case would send it, so its end cannot be judged"
  return 1
}
# A check's runs are started with `env --default-signal`, every signal at
# its default action as from a terminal, whatever the check's caller
# ignores (a command run in the background ignores SIGINT, one under nohup
# SIGHUP): a shell cannot trap a signal ignored at its start. Nothing
# unblocks a signal so; a check that will signal its runs calls this
# first, and fails at once when it was itself started with one of the
# signals SIGNAL... blocked, saying so.
signals_unblocked() {
  local signal
  for signal in "$@"; do
    if signal_in_mask SigBlk "$BASHPID" "$signal"; then
      echo "FAILED: this check was started with SIG$signal blocked, which every run it starts" \
           "would inherit and none could trap: run it from a shell that blocks none" >&2
      return 1
    fi
  done
}
