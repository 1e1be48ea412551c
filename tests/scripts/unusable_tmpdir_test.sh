#!/usr/bin/env bash
# The project's scripts act only on what they made. With TMPDIR unusable (a
# folder that does not exist, or a file) every script that makes a
# temporary folder stops within seconds, non-zero, with an error that names
# the folder, TMPDIR and why, having written, started and removed nothing.
# With a TMPDIR that fills (a small file system, full or nearly), the main
# job fails, never passes on what it could not record: it names what it
# could not write and why, and removes what it wrote.
# The Solr launcher needs no TMPDIR; it writes only into the state folder
# its start makes (and marks), and its stop removes only such a folder: any
# other it refuses, naming it, and leaves whole, stopping nothing there,
# while a folder that is not there, or empty, is a quiet no-op.
# A setting that a command cannot take (a number setting that is not a
# whole number it can take, a KEEP_SOLR of neither 1 nor 0) stops it at
# once (exit status 2), naming the setting and the value, and saying
# nothing more, having installed, built, written, started, signalled and
# removed nothing: each command the README gives refuses every setting
# that it or any of its steps takes.
#   unusable_tmpdir_test.sh <project folder> [tmpdir | settings]
# runs the cases of an unusable TMPDIR or a wrong folder (the default), or
# those of a setting.
#
# Each case runs as root in a root of its own: a mount namespace chrooted
# into a scratch folder, with the system's folders bound read-only. A
# script that writes into "/" writes into the scratch root, where the test
# sees it, never into the machine's. The case runs from a scratch working
# folder with a scratch HOME; the listing of the whole scratch root (working
# folder, HOME, /tmp, the project's copy) is the same after it as before.
# The heavy programs (cmake, ctest, mvn, java, apt-get, the host programs,
# ...) are stand-ins that note their call: a case calls none of them.
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

project=$(cd "${1:?usage: unusable_tmpdir_test.sh <project folder> [tmpdir | settings]}" && pwd)
part=${2:-tmpdir}
case $part in
  tmpdir | settings) ;;
  *) fail "unusable_tmpdir_test.sh: no cases of [$part]: tmpdir or settings" ;;
esac
source "$(dirname "$0")/namespace_right.sh"
namespaces_can_be_made "unusable_tmpdir_test.sh runs each case in a mount namespace of its own" \
  --mount --propagation private || exit 1
# The test itself in a mount namespace of its own: the small file systems
# it mounts end with it, however it ends.
if [ -z "${UNUSABLE_TMPDIR_TEST_NAMESPACE:-}" ]; then
  UNUSABLE_TMPDIR_TEST_NAMESPACE=1 exec unshare --mount --propagation private /bin/bash "$0" "$@"
fi
dir=$(mktemp -d) || {
  echo "unusable_tmpdir_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
source "$(dirname "$0")/solr_state_folders.sh"
# A process of the test's own, whose pid a foreign folder names: a stop
# that kills it stopped something that was not its own. Noted, as a
# killed one is a zombie until this shell reaps it. It outlives the
# test's longest run (its ctest time-out, 900 s): the test ends it.
keeper_seconds=1800
sleep "$keeper_seconds" &
keeper=$(noted "$!")
# The mark of a launcher's state folder, for one whose launcher is the
# keeper.
solr_state_folders_init "$project/scripts/solr_cluster.sh" "$dir" || fail "no mark to write by hand"
trap 'kill "${keeper%% *}" 2>/dev/null; umount "$dir"/case-*/scratch/fills 2>/dev/null || true; rm -rf --one-file-system "$dir"' EXIT

# Makes the scratch root every case starts from, TEMPLATE, once: a case
# gets a copy of it (make_root), one process where making it anew takes
# some fifty, each of them slow under the slow-writes harness. The system's
# folders are mount points, bound inside the case's namespace only; from
# here they stay empty.
make_template() {
  local root=$1 top program
  mkdir -p "$root"
  for top in bin sbin lib lib32 lib64 usr etc dev proc; do
    if [ -L "/$top" ]; then
      ln -s "$(readlink "/$top")" "$root/$top"
    elif [ -d "/$top" ]; then
      mkdir "$root/$top"
    fi
  done
  mkdir -m 1777 "$root/tmp"
  mkdir -p "$root/record" "$root/stand-ins" "$root/home/user/work" "$root/scratch"
  : >"$root/record/calls"
  # TMPDIR a file; TMPDIR missing is /scratch/removed.
  echo "a file" >"$root/scratch/a-file"
  # A user's folders and file, which no script was given to make.
  mkdir -p "$root/home/user/photos" "$root/home/user/empty"
  echo "keep me" >"$root/home/user/photos/KEEP_ME"
  echo "notes" >"$root/home/user/notes.txt"
  # A local Solr's state folder whose launcher runs: the keeper (its pid
  # is written by make_root, as a case may have had to start another).
  mkdir -p "$root/home/user/solr-running/work"
  printf '%s\n' "$mark_text" >"$root/home/user/solr-running/solr_cluster.state"
  echo "ready http://127.0.0.1:1" >"$root/home/user/solr-running/ready"
  # The project's scripts, as the folder given holds them, with stand-ins
  # for every program that builds, installs or starts something.
  mkdir -p "$root/project/tests"
  cp -r "$project/scripts" "$project/.ci" "$root/project/"
  cp -r "$project/tests/scripts" "$root/project/tests/"
  for program in cmake ctest make mvn java apt-get dpkg-query valgrind clang clang++ gcc g++ \
                 cc c++ strace curl; do
    stand_in "$root/stand-ins/$program"
  done
  mkdir -p "$root/project/build/host" "$root/project/build/tests" "$root/project/build-bench/bench"
  stand_in "$root/project/build/host/idxhost"
  stand_in "$root/project/build/host/idxgateway"
  stand_in "$root/project/build/tests/test_stand_in"
}
# Makes a case's scratch root, ROOT, a copy of the template with the
# keeper's pid in a user's folder and in the running Solr's, and the
# TMPDIR that fills where the case has one.
make_root() {
  local root=$1
  cp -a "$dir/template" "$root"
  echo "$keeper" >"$root/home/user/photos/pid"
  echo "$keeper" >"$root/home/user/solr-running/pid"
  # A TMPDIR that fills: a file system of the size the case names, filled
  # by a file of the test's but for the room the case leaves.
  case $tmpdir_kind in
    fills*)
      local size room
      read -r _ size room <<<"$tmpdir_kind"
      mkdir "$root/scratch/fills"
      mount -t tmpfs -o "size=$size,mode=1777" tmpfs "$root/scratch/fills" ||
        fail "no file system of $size can be mounted for a TMPDIR that fills"
      cat /dev/zero >"$root/scratch/fills/filler" 2>/dev/null || true
      truncate -s "-$room" "$root/scratch/fills/filler"
      ;;
  esac
}
# A program that notes its call and fails.
stand_in() {
  cat >"$1" <<'STAND_IN'
#!/bin/bash
echo "$0 $*" >>/record/calls
exit 97
STAND_IN
  chmod +x "$1"
}

# Enters the case's root: binds the system's folders, read-only but for
# /dev and /proc, then runs the command from the working folder.
cat >"$dir/enter.sh" <<'ENTER'
set -eu
root=$1
shift
for top in usr etc dev proc; do
  [ -d "/$top" ] && [ ! -L "/$top" ] || continue
  mount --rbind "/$top" "$root/$top"
  case $top in dev | proc) ;; *) mount -o remount,bind,ro "$root/$top" ;; esac
done
exec chroot "$root" /bin/bash -c 'cd /home/user/work && exec "$@"' _ "$@"
ENTER

# What is in the scratch root, the stand-ins' record aside: every entry,
# files with their size and time of change.
listing() {
  (cd "$1" && find . -path ./record -prune -o \( -type d -printf '%y %p\n' \) \
                        -o -printf '%y %p %s %T@\n' | sort)
}

# The cases, one a line, fields apart by |:
#   name | TMPDIR: missing, file, `fills SIZE ROOM` (a file system of
#   SIZE with ROOM bytes left), or usable (/tmp) | exit status: 0, 2 or
#   fail |
#   what it says: `tmpdir` (an error naming TMPDIR's folder and why),
#   `refused` (the verdict FAILED, and each error of a write the disk
#   refused names what under TMPDIR's folder it could not write),
#   `says TEXT` (an error holding TEXT: a refused folder's name in
#   brackets), `refuses TEXT` (an error of one line, holding TEXT),
#   `quiet` (nothing at all), or `skip` (the launcher's skip line) | the
#   command, run by bash as root from /home/user/work.
# Each case runs with the TMPDIR it names and none of the test's environment.
tmpdir_cases() {
  local tmpdir_case script
  for tmpdir_case in missing file; do
    while IFS='|' read -r name script; do
      echo "$name, TMPDIR $tmpdir_case|$tmpdir_case|fail|tmpdir|$script"
    done < <(main_jobs; other_scripts)
    # The launcher uses no TMPDIR: a start writes its state folder alone,
    # which the stop removes whole.
    echo "the launcher's start and stop, TMPDIR $tmpdir_case|$tmpdir_case|0|skip|IDX_SKIP_SOLR=1 bash /project/scripts/solr_cluster.sh start /home/user/solr-state && bash /project/scripts/solr_cluster.sh stop /home/user/solr-state"
  done
  # The main job's verdict rests on what it recorded: on a disk that
  # refuses its records it cannot pass.
  local fills
  for fills in "200k 0" "500k 4096" "1m 4096"; do
    while IFS='|' read -r name script; do
      echo "$name, TMPDIR on ${fills% *} with ${fills#* } bytes left|fills $fills|fail|refused|$script"
    done < <(main_jobs)
  done
  cat <<'LAUNCHER'
the launcher's stop of a user's folder|missing|fail|says [/home/user/photos]|bash /project/scripts/solr_cluster.sh stop /home/user/photos
the launcher's stop of a relative path to a user's folder|missing|fail|says [../photos]|bash /project/scripts/solr_cluster.sh stop ../photos
the launcher's stop of a user's file|missing|fail|says [/home/user/notes.txt]|bash /project/scripts/solr_cluster.sh stop /home/user/notes.txt
the launcher's stop of an empty folder name|missing|fail|says the state folder is empty|bash /project/scripts/solr_cluster.sh stop ''
the launcher's start in a user's folder|missing|fail|says [/home/user/photos]|IDX_SKIP_SOLR=1 bash /project/scripts/solr_cluster.sh start /home/user/photos
the launcher's start in an empty folder name|missing|fail|says the state folder is empty|IDX_SKIP_SOLR=1 bash /project/scripts/solr_cluster.sh start ''
the launcher's stop of a folder that is not there|missing|0|quiet|bash /project/scripts/solr_cluster.sh stop /home/user/never-made
the launcher's stop of an empty folder|missing|0|quiet|bash /project/scripts/solr_cluster.sh stop /home/user/empty
LAUNCHER
}
settings_cases() {
  # Each command of the README with each setting that it or a step of it
  # takes, not a number (nor 1 or 0): command | its settings.
  local command settings setting
  while IFS='|' read -r command settings; do
    for setting in $settings; do
      echo "$command, $setting=abc|usable|2|refuses $setting=[abc]|${command/bash /$setting=abc bash }"
    done
  done <<'COMMANDS'
bash /project/scripts/test_all.sh|SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID FUZZ_SECONDS KEEP_SOLR
cd /project && bash .ci/run|SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID FUZZ_SECONDS KEEP_SOLR
bash /project/scripts/run_main_job.sh|KEEP_SOLR SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID
IDX_MAIN_JOB_BUILD=/project/build bash /project/scripts/run_main_job.sh|KEEP_SOLR SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID
bash /project/scripts/install_deps.sh|SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID
bash /project/scripts/solr_cluster.sh build|SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID
bash /project/scripts/solr_cluster.sh start /home/user/solr-state --standalone|SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID
bash /project/scripts/solr_cluster.sh stop /home/user/solr-running|SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID
bash /project/scripts/solr_cluster.sh running /home/user/solr-running|SOLR_START_TIMEOUT SOLR_STOP_TIMEOUT SOLR_WATCH_PID
bash /project/scripts/run_fuzzers.sh|FUZZ_SECONDS
bash /project/scripts/run_benchmarks.sh|BENCH_REPETITIONS
COMMANDS
  # A number setting's other values that are no whole number the script
  # can take, on one command that takes it: each value of the list, and 0
  # where the setting needs one at least.
  local zero value
  while IFS='|' read -r setting zero command; do
    for value in 1e3 -5 99999999999999999999 1000000000 0; do
      [ "$value" != 0 ] || [ "$zero" = refused ] || continue
      echo "the setting $setting=$value|usable|2|refuses $setting=[$value]|$setting=$value bash $command"
    done
  done <<'SETTINGS'
SOLR_START_TIMEOUT|taken|/project/scripts/solr_cluster.sh start /home/user/solr-state --standalone
SOLR_STOP_TIMEOUT|taken|/project/scripts/solr_cluster.sh stop /home/user/solr-running
SOLR_WATCH_PID|refused|/project/scripts/solr_cluster.sh start /home/user/solr-state --standalone
FUZZ_SECONDS|refused|/project/scripts/run_fuzzers.sh
BENCH_REPETITIONS|refused|/project/scripts/run_benchmarks.sh
SETTINGS
}
# The main job, each way it is run: name | command.
main_jobs() {
  cat <<'SCRIPTS'
the main job on a build given|IDX_MAIN_JOB_BUILD=/project/build bash /project/scripts/run_main_job.sh
the main job keeping its Solr|KEEP_SOLR=1 IDX_MAIN_JOB_BUILD=/project/build bash /project/scripts/run_main_job.sh
the main job building its programs|bash /project/scripts/run_main_job.sh
SCRIPTS
}
# Every other script that makes a temporary folder, and the checks of them.
other_scripts() {
  cat <<'SCRIPTS'
the fuzzing|bash /project/scripts/run_fuzzers.sh
the test programs run twice|bash /project/scripts/run_programs_twice.sh /project/build/tests
the counted goals|bash /project/scripts/run_counted_goals.sh /project/build-bench
the benchmarks|bash /project/scripts/run_benchmarks.sh
the tests|bash /project/scripts/test_all.sh
CI|cd /project && bash .ci/run
the launcher's start check|bash /project/tests/scripts/solr_cluster_start_test.sh /project/scripts/solr_cluster.sh
the slow writes' check|bash /project/tests/scripts/slow_writes_test.sh /project/tests/scripts/with_slow_writes.sh
the slow writes|bash /project/tests/scripts/with_slow_writes.sh true
the counted goals' CI check|bash /project/tests/scripts/counted_goals_ci_test.sh /project/scripts/run_counted_goals.sh /project/scripts/test_all.sh /project/.ci/run
the one-CPU check|bash /project/tests/scripts/bench_one_cpu_test.sh /project/scripts/bench_goals.sh
the counted stretch check|bash /project/tests/scripts/counted_stretch_test.sh /project/scripts/bench_goals.sh /project/build/tests/test_bench_counts
CI's wiring check|bash /project/tests/scripts/ci_wiring_test.sh run-twice /project/scripts/run_programs_twice.sh
SCRIPTS
}

failures=0
problem() {
  echo "FAILED: $name: $*"
  failures=$((failures + 1))
}

# Runs one case in the scratch root case-ID, then judges it. The root goes
# with the case, but for one that changed nothing in it: a case of a
# setting writes nothing, so the next one of those runs in the same root
# (its calls' record emptied), which saves making one for each.
run_case() {
  local root=$dir/case-$1 tmpdir status=0 started elapsed before after written removed calls out err
  local failures_before=$failures
  case $tmpdir_kind in
    missing) tmpdir=/scratch/removed ;;
    file) tmpdir=/scratch/a-file ;;
    fills*) tmpdir=/scratch/fills ;;
    usable) tmpdir=/tmp ;;
  esac
  [ -d "$root" ] || make_root "$root"
  : >"$root/record/calls"
  before=$(listing "$root")
  started=${EPOCHREALTIME/./}
  timeout -k 5 60 unshare --mount --propagation private /bin/bash "$dir/enter.sh" "$root" \
      env -i PATH=/stand-ins:/usr/local/bin:/usr/bin:/bin HOME=/home/user LANG=C \
      TMPDIR="$tmpdir" /bin/bash -c "$command" >"$dir/out" 2>"$dir/err" || status=$?
  elapsed=$(((${EPOCHREALTIME/./} - started) / 1000))
  out=$(<"$dir/out")
  err=$(<"$dir/err")
  after=$(listing "$root")

  case $want_status in
    0 | 2) [ "$status" -eq "$want_status" ] || problem "exit status $status, not $want_status (stderr: $err)" ;;
    fail) [ "$status" -ne 0 ] || problem "exit status 0: it went on (stdout: $out)" ;;
  esac
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || problem "not done within 60 s"
  [ "$elapsed" -le 15000 ] || problem "took $elapsed ms, not seconds"
  case $says in
    tmpdir)
      local why="No such file or directory"
      [ "$tmpdir_kind" = missing ] || why="Not a directory"
      case $err in
        *"[$tmpdir] (TMPDIR)"*) ;;
        *) problem "its error does not name [$tmpdir] (TMPDIR): $err" ;;
      esac
      case $err in
        *"$why"*) ;;
        *) problem "its error does not say why ($why): $err" ;;
      esac
      ;;
    refused)
      case $out in
        *$'\n'"result: FAILED") ;;
        *) problem "its verdict is not FAILED: $out" ;;
      esac
      local unnamed
      unnamed=$(grep -F "No space left on device" <<<"$err" | grep -vF "[$tmpdir/" || true)
      [ -z "$unnamed" ] ||
        problem "it does not name what under [$tmpdir] it could not write:"$'\n'"$unnamed"
      ;;
    "refuses "*)
      case $err in
        *"${says#refuses }"*) ;;
        *) problem "its error does not say ${says#refuses }: $err" ;;
      esac
      [ "$(wc -l <<<"$err")" -eq 1 ] || problem "it says more than its refusal: $err"
      ;;
    "says "*)
      case $err in
        *"${says#says }"*) ;;
        *) problem "its error does not say ${says#says }: $err" ;;
      esac
      ;;
    quiet) [ -z "$out$err" ] || problem "it said something: $out$err" ;;
    skip) case $out in skip:*) ;; *) problem "no skip line: $out (stderr: $err)" ;; esac ;;
  esac
  written=$(comm -13 <(echo "$before") <(echo "$after"))
  removed=$(comm -23 <(echo "$before") <(echo "$after"))
  [ -z "$written" ] || problem "it wrote what it did not remove again:"$'\n'"$written"
  [ -z "$removed" ] || problem "it removed or changed what it did not make:"$'\n'"$removed"
  # With a TMPDIR that fills the run goes on to its stand-ins, which fail.
  calls=$(cat "$root/record/calls")
  case $tmpdir_kind in
    fills*) ;;
    *) [ -z "$calls" ] || problem "it started programs:"$'\n'"$calls" ;;
  esac
  process_runs "$keeper" || problem "it stopped the process a user's folder names"
  echo "$name: exit status $status after $elapsed ms"
  [ "$part" = settings ] && [ "$failures" -eq "$failures_before" ] && return
  ! mountpoint -q "$root/scratch/fills" || umount "$root/scratch/fills"
  rm -rf --one-file-system "$root"
}

make_template "$dir/template"
n=0
while IFS='|' read -r name tmpdir_kind want_status says command; do
  n=$((n + 1))
  if [ "$part" = settings ]; then run_case settings; else run_case "$n"; fi
  # A case that stopped it leaves none for the next.
  if ! process_runs "$keeper"; then
    sleep "$keeper_seconds" &
    keeper=$(noted "$!")
  fi
done < <("${part}_cases")

[ "$failures" -eq 0 ] || fail "$failures problems"
echo "passed"
