# One command at a time on a folder that our scripts write into (a build
# folder, a local Solr's state folder), sourced by each: a command takes
# the folder's lock before it reads what is there, and holds it until it
# ends; the processes it starts inherit it, so a run's steps hold it with
# their run. A second command on the folder waits for the first, or
# refuses, and then sees what the first left there.
#
# The lock is flock(1)'s on the folder itself, opened for reading: no
# lock file is made beside a folder of the user's, none is left behind,
# and a link to the folder shares its lock. A command that removes the
# folder holds the lock as it does; one that waited for it then holds the
# lock of a folder that is gone, sees so, and takes the lock of the folder
# of that name, made again or not there.
#
# A process that outlives the command that started it (a local Solr's
# launcher) must not inherit a lock: it is started with the lock's file
# descriptor closed ({folder_lock_fd}<&-).
source "$(dirname "${BASH_SOURCE[0]}")/process_life.sh"

# The file descriptor of the lock last taken.
folder_lock_fd=""

# Takes the lock of FOLDER, waiting up to SECONDS (a whole number; 0: no
# wait) on the clock; with --make, makes the folder first when nothing is
# there (a file of that name is locked as it is). A lock that a process
# of ours holds already (a run whose step is a script that takes it too)
# is taken through the descriptor inherited from it. Status 0 once it is
# held (its descriptor in folder_lock_fd), 1 when another still holds it
# then, 2 when the folder is not there (or cannot be made or opened: the
# error goes to standard error).
take_folder_lock() {
  local make=0 fd deadline now left
  [ "$1" != --make ] || { make=1; shift; }
  local folder=$1 seconds=$2
  for fd in "/proc/$BASHPID/fd/"*; do
    fd=${fd##*/}
    if [ "$fd" -gt 2 ] && [ "/proc/$BASHPID/fd/$fd" -ef "$folder" ] && flock -n "$fd"; then
      folder_lock_fd=$fd
      return 0
    fi
  done
  centiseconds_up deadline
  deadline=$((deadline + seconds * 100))
  while :; do
    [ "$make" -eq 0 ] || [ -e "$folder" ] || [ -L "$folder" ] || mkdir -p -- "$folder" || return 2
    [ -e "$folder" ] || return 2
    { exec {fd}<"$folder"; } || return 2
    centiseconds_up now
    left=$((deadline > now ? deadline - now : 0))
    if ! flock -w "$((left / 100)).$((left / 10 % 10))$((left % 10))" "$fd"; then
      exec {fd}<&-
      return 1
    fi
    # Still the folder of that name: it was not removed meanwhile.
    if [ "/proc/$BASHPID/fd/$fd" -ef "$folder" ]; then
      folder_lock_fd=$fd
      return 0
    fi
    exec {fd}<&-
  done
}

# Takes the lock of FOLDER, which a run of ours builds into, making the
# folder when it is not there, without waiting: while another run holds
# it, says so, naming WHAT it does not do ("nothing built"), and fails.
take_build_folder() {
  local status=0
  take_folder_lock --make "$1" 0 || status=$?
  case $status in
    0) return 0 ;;
    1) echo "$(basename "$0"): another run uses [$1] (a build there, or its tests): $2;" \
            "run again once it has ended" >&2 ;;
    *) echo "$(basename "$0"): [$1] cannot be made or opened, as said above: $2" >&2 ;;
  esac
  return 1
}
