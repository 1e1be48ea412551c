#!/usr/bin/env bash
# Builds the libraries and runs every test; any failure fails the script:
#   1. the suite through ctest (build/), but for the tests labelled "solr";
#   2. the benchmark goals that the machine's load does not move, on an
#      optimised build of the programs that count their work
#      (build-bench/, scripts/run_counted_goals.sh): a goal not met fails;
#   3. the suite again built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/), the tests labelled "solr"
#      included, against a local SolrCloud that ctest starts once and stops
#      at the end; the checks of our scripts (label "script") are left out;
#   4. the suite again built with ThreadSanitizer (build-tsan/), but for the
#      tests labelled "solr" or "script";
#   5. each fuzz target for a short, bounded time.
# Each test runs where it can catch what no other run does: a check of a
# script runs the same scripts whatever the build, so it runs once (1.);
# a test against Solr catches under the sanitizers all that it catches
# without them, so it runs once, there (3.); every other test runs in
# each of the three builds.
# A sanitizer report fails the test that made it, also when a program the
# test runs makes it: the sanitized builds give the sanitizers an exit
# status no program uses (tests/CMakeLists.txt sets it for every test), so
# a test that expects a program to fail cannot pass on a report. Every test
# program also runs its tests twice in one process (--gtest_repeat=2,
# scripts/run_programs_twice.sh), so a test that passes only in a fresh
# process shows. The suite checks this wiring itself (the CiWiring tests).
# IDX_SKIP_SOLR=1 skips the tests against Solr; without it they fail when
# the local Solr cannot run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/process_life.sh
# Every setting of the run's steps, read before anything is installed or
# built, and before the end that stops Solrs is set.
source scripts/lib/settings.sh
test_all_settings
# Whatever ends the run, no local Solr of ours outlives it: the run's
# cluster and the main-job Solrs of each suite. Every folder is tried. One
# the launcher refuses as none of its own (a leftover without its mark) is
# left as it is and named, and fails no run: nothing of ours runs there. A
# Solr of ours that does not stop fails the run, as it outlives it. Last,
# the run's own temporary folder goes, with whatever its steps left there.
stop_local_solrs() {
  local status=$? state stopped
  # What became of the run's output (a reader gone, a full disk, a
  # terminal hung up) stops none of this: a write that fails is let go.
  trap '' PIPE
  # A signal now ends the run once every folder has been tried, each stop
  # bounded by its own deadlines: it is noted here, and kept from the
  # stops, which it would otherwise end midway when it comes to the
  # whole process group.
  trap 'status=130' INT
  trap 'status=143' TERM
  trap 'status=129' HUP
  # What the steps left running (their watcher, at the end of a run that
  # went through) ends first.
  [ -z "${steps:-}" ] || end_group "$steps" INT
  for state in build{,-asan}/{solr-cluster,main-job-solr-*}; do
    # A folder never made (a pattern that matched none) holds no Solr.
    [ -e "$state" ] || [ -L "$state" ] || continue
    stopped=0
    (trap '' INT TERM HUP; exec bash scripts/solr_cluster.sh stop "$state") || stopped=$?
    case $stopped in
      0) ;;
      3) say "[$state] is left as it is (see above)" ;;
      *)
        say "the local Solr of [$state] could not be stopped (see above)"
        [ "$status" -ne 0 ] || status=1
        ;;
    esac
  done
  rm -rf "$run_tmp" 2>/dev/null ||
    say "the run's temporary folder [$run_tmp] could not be removed whole"
  exit "$status"
}
# A message of the run's end. A write that fails (the reader of a pipe
# gone, a full disk, a hung-up terminal) ends neither the end nor the
# shell under `set -e`.
say() { echo "test_all.sh: $*" >&2 || true; }
# Ends the process group PGID: SIGNAL, SIGTERM for what still runs 5 s
# later (a command that a script runs in the background ignores SIGINT),
# and SIGKILL for what still runs 30 s after that; returns once none of
# it runs, or 5 s after SIGKILL. Each wait is on the clock, whatever a
# look at the group costs.
end_group() {
  local pgid=$1 step
  for step in "$2:5" TERM:30 KILL:5; do
    kill -s "${step%:*}" -- "-$pgid" 2>/dev/null || return 0
    wait_while "${step#*:}" group_runs "$pgid" && return 0
  done
  say "processes of the run's steps still run 5 s after SIGKILL"
}
interrupted() {
  trap '' INT TERM HUP PIPE
  say "SIG$1: ending the run's steps"
  end_group "$steps" "$1"
  exit "$2"
}
# The run: this shell supervises, and runs the steps below as a second
# one of itself (`test_all.sh --steps`) in a process group of their own,
# which it ends whatever signal ends the run, before it stops the run's
# Solrs: a supervisor that signals this shell alone would otherwise leave
# the step it waits for running on (a ctest of it could start a Solr after
# the run has ended), and a SIGINT to this shell alone would be lost while
# it waits for a command in the foreground. A signal to this shell's whole
# process group comes to the same.
# The steps make their temporary files in a folder of the run's own in
# TMPDIR, which the run's end removes whole: a step ended by a signal
# leaves nothing in TMPDIR (a test program's own folder, a script's
# files).
supervise() {
  # One where none can be made stops the run here, before anything is
  # installed or built.
  run_tmp=$(mktemp -d -t test_all.XXXXXX) || {
    echo "test_all.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
         "as mktemp says above: nothing installed or built" >&2
    exit 2
  }
  # The steps run from other folders (ctest from a build folder).
  run_tmp=$(realpath "$run_tmp")
  # One run at a time builds into the clone's build folders and runs their
  # tests (run_main_job.sh, run_benchmarks.sh and run_fuzzers.sh take the
  # one each builds into; build-asan and build-tsan go with build): a
  # second is refused here, and its end stops no Solr of the first's.
  source scripts/lib/folder_lock.sh
  for folder in build build-bench build-fuzz; do
    take_build_folder "$folder" "nothing installed or built" || { rm -rf "$run_tmp"; exit 2; }
  done
  trap stop_local_solrs EXIT
  trap 'interrupted INT 130' INT
  trap 'interrupted TERM 143' TERM
  trap 'interrupted HUP 129' HUP
  set -m
  TMPDIR=$run_tmp bash scripts/test_all.sh --steps "$$ $(started_at "$$")" "$run_tmp" </dev/null &
  steps=$!
  set +m
  wait "$steps"
  exit 0
}
# The steps end with their supervisor however it ended, a SIGKILL of it
# alone included (a CI runner's last word to a job's script), which no
# trap of it sees. A watcher beside the steps, in their process group,
# looks at the supervisor noted as SUPERVISOR ("PID START") every second;
# once it has gone without its end (whose last act removes the run's
# folder RUN_TMP), it does that end in its place. The interruption's and
# the end's signal to the group ends the watcher with the steps (a
# background command ignores SIGINT unless given it back).
watch_supervisor() {
  trap - INT
  while process_runs "$1"; do sleep 1; done
  [ -d "$2" ] || exit 0
  # Out of the steps' group first, which the end signals up to SIGKILL.
  exec setsid bash scripts/test_all.sh --after-supervisor "$$" "$2" </dev/null
}
# The end of a run whose supervisor has gone without it, the steps'
# process group being STEPS and the run's folder RUN_TMP: the end of an
# interrupted run (stop_local_solrs, which ends the steps first).
after_supervisor() {
  steps=$1 run_tmp=$2
  trap '' PIPE
  say "the run's supervisor has gone: ending the run's steps"
  trap stop_local_solrs EXIT
  exit 137
}
case ${1:-} in
  --steps) watch_supervisor "$2" "$3" & ;;
  --after-supervisor) after_supervisor "$2" "$3" ;;
  *) supervise ;;
esac

bash scripts/install_deps.sh
jobs=$(nproc)
started=$SECONDS
step_done() { echo "== $1 done after $((SECONDS - started))s"; }
# Line tables are all that a test's or a sanitizer's report needs; full
# debug information would take several gigabytes over the three builds,
# more than a small machine has free.
lean=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# The sanitizers' builds are optimised at -O1, as the sanitizers' own
# documentation advises: their instrumented code compiles in some half the
# time it takes at -O2, and their reports lose nothing.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

cmake -S . -B build "${lean[@]}"
cmake --build build -j"$jobs"
# The checks of our scripts wait more than they compute (each of a
# script's writes held back a moment, a signal given its time), which left
# the processors idle some two fifths of this run: it runs twice as many
# tests at once as the machine has processors.
(cd build && ctest --output-on-failure -j"$((jobs * 2))" --timeout 600 -LE solr)
step_done "the suite"
bash scripts/run_programs_twice.sh build/tests
step_done "the test programs run twice"

# The benchmarks' goals that the machine's load does not move (counted
# instructions, allocations and locks per item; peak memory in the bytes
# the allocator holds), on an optimised build of the programs that measure
# them alone: a regression of one fails the run. The timed goals are left
# to scripts/run_benchmarks.sh.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DIDX_TESTS=OFF -DIDX_BENCH=ON
counted=$(bash scripts/run_counted_goals.sh --programs)
cmake --build build-bench -j"$jobs" --target $counted
bash scripts/run_counted_goals.sh build-bench
step_done "the counted benchmark goals"

# Leaks count as reports too; a report stops the test (the options are set
# for ctest's runs by the build itself).
cmake -S . -B build-asan "${sanitized[@]}" -DIDX_SANITIZE=ON -DIDX_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600 -LE script)
step_done "the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
# A sanitizer build is worth keeping only for a failure's sake.
rm -rf build-asan

# Every suite, not a list of those thought to start threads: a pool the
# library starts out of sight of a test's source (a handler's own pool, the
# HTTP code beside a test server) is run under it all the same. The tests
# labelled "solr" are left out, as they need a Solr (this run starts none),
# and so are the checks of our scripts; a ctest check holds this line to
# that (CiWiring).
cmake -S . -B build-tsan "${sanitized[@]}" -DIDX_TSAN=ON -DIDX_BENCH=OFF
cmake --build build-tsan -j"$jobs"
# Its tests wait more than they compute under the sanitizer: on two
# processors, twice as many at once took half the time.
(cd build-tsan && ctest --output-on-failure -j"$((jobs * 2))" --timeout 600 -LE 'solr|script' --no-tests=error)
step_done "the suite under ThreadSanitizer"
rm -rf build-tsan

bash scripts/run_fuzzers.sh
step_done "fuzzing"
