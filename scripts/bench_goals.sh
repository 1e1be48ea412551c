# Running benchmark programs and gathering their goal lines; sourced by
# scripts/run_benchmarks.sh (every goal) and scripts/run_counted_goals.sh
# (the goals the machine's load does not move, which CI runs).
#
# A goal line of a program's summary starts with "goal " and ends with
# "met" or "NOT MET" (bench/support/bench_report.h). Each function below
# appends the goal lines of the runs it makes to a file of goals, each
# after the name of its program and the load average when it started; a
# program that ends in failure, or that a counted run cannot find, adds a
# goal line that is NOT MET in its name, so nothing fails unseen. Goal lines
# the disk refuses are lost for the report, which then fails: the file of
# goals is removed (a removal needs no room), nothing is added to it after,
# and the report finds it gone.

bench_goals_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_load() { cut -d' ' -f1-3 /proc/loadavg; }

# The programs of the sources named on standard input (each ended by a
# NUL, as grep -lZ names them), one name a line.
bench_program_names() {
  local source
  while IFS= read -r -d '' source; do
    source=${source##*/}
    echo "${source%.cpp}"
  done
  return 0
}

# The programs of bench/ with a counted run: those whose sources hand
# their counted goals to RunCountedAndCompare, one name a line. One grep
# reads every source.
bench_counted_programs() {
  bench_program_names < <(grep -lZ -e 'RunCountedAndCompare(' "$bench_goals_root"/bench/*_bench.cpp)
}

# The programs of bench/ with peak-memory goals that CI runs, one name a
# line: those whose sources measure the peak memory of a piece of work
# (support/peak_memory.h), which counts the bytes the allocator holds, so
# that no load moves it. A program that measures nothing without a local
# Solr (ReportNothingMeasured) is left to run_benchmarks.sh: CI's counted
# step starts none.
bench_peak_memory_programs() {
  bench_program_names < <(grep -lZ -e 'bench/support/peak_memory\.h' "$bench_goals_root"/bench/*_bench.cpp |
                          xargs -0r grep -LZ -e 'ReportNothingMeasured(')
}

# Appends the goal lines of `output` (a program's run) to `goals`, each
# after `label`; a run that failed (`status` not 0) adds one NOT MET.
bench_gather_goals() {
  local output=$1 label=$2 status=$3 goals=$4 lines refused
  lines=$(grep '^goal ' "$output" | sed "s/^goal /$label: /") || true
  if [ "$status" -ne 0 ]; then
    lines+="${lines:+$'\n'}$label: the program failed (exit status $status); NOT MET"
  fi
  # Goals lost already: the report says so.
  [ -n "$lines" ] && [ -e "$goals" ] || return 0
  refused=$({ printf '%s\n' "$lines" >>"$goals"; } 2>&1) && return 0
  rm -f "$goals"
  echo "bench_goals.sh: goals could not be recorded in [$goals] (${refused##*: }):" \
       "the report fails; the lines lost:" >&2
  printf '%s\n' "$lines" >&2
}

# Runs one program timed: bench_run_timed <program> <goals> [arguments].
bench_run_timed() {
  local program=$1 goals=$2 name start_load output status=0
  shift 2
  name=$(basename "$program")
  start_load=$(bench_load)
  output=$(mktemp) || return
  echo "== $name (load average $start_load)"
  "$program" "$@" | tee "$output" || status=$?
  bench_gather_goals "$output" "$name (load $start_load)" "$status" "$goals"
  rm -f "$output"
}

# How callgrind counts: only work that is the same whatever the schedule,
# so that a count repeats to the instruction whatever the load.
#  - The system calls beside the instructions (the programs leave out
#    those that wait or read the clock, support/counted_instructions.cpp).
#  - Not libcurl's waits for its sockets: whichever thread sends a body,
#    the caller or the transport's hand-over thread, its sending is
#    counted, but not how long it polled, which depends on how fast the
#    peer reads. (--toggle-collect sets --collect-atstart to no; it must
#    come after.)
bench_callgrind_options=(--tool=callgrind --instr-atstart=no --collect-systime=yes
  '--toggle-collect=curl_multi_poll' --collect-atstart=yes)
# The C library's allocator
#  - without its fast bins: freed small blocks are then merged at once,
#    not in a sweep at some later allocation that the heap's history
#    picks, which the threads' order shapes;
#  - with one arena for every thread: which arena a thread gets, and so
#    how full the heap it searches is, depends on which threads were
#    busy when it first allocated.
# The C library's copy routine without the string move instruction (x86's
# "rep movsb", which it takes for copies of some 2 KiB and more): callgrind
# counts that instruction once per byte moved, a copy loop once per 16 or
# 32. The copies of request bodies into libcurl's upload buffer, some 5% of
# a playback's count so weighed, counted 18.1M in one stretch of a run and
# 2.4M in another; at a tenth of the weight, whatever share of them the
# schedule changes stays well inside every goal's margin. The programs
# weigh the bytes every other copy moves about once a byte again
# (bench/support/counted_instructions.h), so a copy of ours fails its line
# as surely as it did with the string move instruction.
# Added to what the caller sets (the copy routine the CPU gets, say).
bench_counted_tunables="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.mxfast=0:glibc.malloc.arena_max=1"
bench_counted_tunables+=":glibc.cpu.x86_rep_movsb_threshold=0xffffffffffffffff"

# The CPUs this shell may use, one a line, the last first.
bench_allowed_cpus() {
  local allowed range first last cpus=()
  allowed=$(taskset -cp "$BASHPID") || return 1
  allowed=${allowed##*: }
  for range in ${allowed//,/ }; do
    first=${range%-*}
    last=${range#*-}
    while [ "$first" -le "$last" ]; do cpus=("$first" "${cpus[@]}"); first=$((first + 1)); done
  done
  printf '%s\n' "${cpus[@]}"
}

# Where counted runs take their CPUs: a lock file per CPU, shared by every
# counted run on the machine (IDX_BENCH_CPU_LOCKS names another folder).
bench_cpu_locks() { echo "${IDX_BENCH_CPU_LOCKS:-${TMPDIR:-/tmp}/idx-bench-cpus}"; }

# Runs a command with all its threads on one CPU that this shell may use,
# when taskset is there. Under Valgrind the program's threads take turns
# anyway; on one CPU, whether a stand-in server's answer is there by the
# time the client first looks for it (one pass of libcurl's loop more or
# less per request) is the scheduler's choice between those threads alone,
# and no longer depends on whether another CPU was free to wake the server
# on. The CPU is one no other counted run holds: the last free one, taken
# by its lock for the run, or the last of all once every one is held, when
# it is free; two counted runs never share a CPU.
bench_on_one_cpu() {
  local cpus cpu fd locks status
  if ! command -v taskset >/dev/null || ! command -v flock >/dev/null ||
      ! cpus=$(bench_allowed_cpus); then
    "$@"
    return
  fi
  locks=$(bench_cpu_locks)
  mkdir -p "$locks"
  for cpu in $cpus ""; do
    if [ -z "$cpu" ]; then
      cpu=${cpus%%$'\n'*}
      exec {fd}>>"$locks/cpu$cpu"
      flock "$fd"
    else
      exec {fd}>>"$locks/cpu$cpu"
      flock -n "$fd" || { exec {fd}>&-; continue; }
    fi
    status=0
    taskset -c "$cpu" "$@" {fd}>&- || status=$?
    exec {fd}>&-
    return "$status"
  done
}

# Runs a program under callgrind as a counted run runs it, on one CPU,
# its dumps at `dump` and after it (the program reads them back):
#   bench_run_under_callgrind <dump> <program> [arguments]
bench_run_under_callgrind() {
  local dump=$1
  shift
  GLIBC_TUNABLES=$bench_counted_tunables IDX_CALLGRIND_OUT="$dump" \
      bench_on_one_cpu valgrind -q "${bench_callgrind_options[@]}" \
      --callgrind-out-file="$dump" "$@"
}

# Runs each program that the function LIST names, from `build`, once
# through the function RUN (RUN <program> [arguments]), and gathers the
# goal lines it prints, labelled KIND:
#   bench_run_each <kind> <list> <run> <build directory> <goals> [arguments for each program]
# A program not built there, or a run that prints no goal line (it
# measured nothing), is a goal not met.
bench_run_each() {
  local kind=$1 list=$2 run=$3 build=$4 goals=$5 name program start_load output status
  shift 5
  output=$(mktemp) || return
  for name in $("$list"); do
    program="$build/bench/$name"
    start_load=$(bench_load)
    echo "== $name, $kind (load average $start_load)"
    status=0
    if [ ! -x "$program" ]; then
      echo "goal $name: not built in $build/bench; NOT MET" | tee "$output"
    else
      "$run" "$program" "$@" | tee "$output" || status=$?
      grep -q '^goal ' "$output" || echo "goal $name: no goal line printed; NOT MET" >>"$output"
    fi
    bench_gather_goals "$output" "$name, $kind (load $start_load)" "$status" "$goals"
  done
  rm -f "$output"
}

# Runs each counted program of `build` once under Valgrind's callgrind,
# which counts the instructions of the stretches each program marks; the
# programs read their counts back from the dumps callgrind writes:
#   bench_run_counted <build directory> <goals> [arguments for each program]
# No valgrind is a goal not met.
bench_run_counted() {
  local dumps status=0
  dumps=$(mktemp -d) || return
  bench_run_each counted bench_counted_programs bench_counted_run "$@" || status=$?
  rm -rf "$dumps"
  return "$status"
}
# One counted run of PROGRAM, its dumps in the caller's `dumps` folder.
bench_counted_run() {
  if ! command -v valgrind >/dev/null; then
    echo "goal counted instructions: no valgrind; not measured; NOT MET"
    return 0
  fi
  bench_run_under_callgrind "$dumps/$(basename "$1")" "$@"
}

# Runs each program of bench_peak_memory_programs in `build` once for its
# peak-memory goals alone (bench/support/bench_report.h), as it runs without
# Valgrind: the bytes it counts are the allocator's own.
#   bench_run_peak_memory <build directory> <goals> [arguments for each program]
bench_run_peak_memory() {
  bench_run_each "peak memory" bench_peak_memory_programs bench_peak_memory_run "$@"
}
bench_peak_memory_run() { IDX_PEAK_MEMORY_GOALS=1 "$@"; }

# Prints the gathered goals and how many were not met; fails when any was
# not met, or when there are none.
bench_report_goals() {
  local goals=$1 recorded failed total
  echo
  echo "== goals (load average $(bench_load))"
  if [ ! -e "$goals" ]; then
    echo "goals could not be recorded in [$goals], as said above; NOT MET"
    return 1
  fi
  if ! recorded=$(cat "$goals" 2>&1); then
    echo "the goals could not be read back from [$goals] (${recorded##*: }); NOT MET"
    return 1
  fi
  [ -z "$recorded" ] || printf '%s\n' "$recorded"
  failed=$(grep -c 'NOT MET$' <<<"$recorded" || true)
  total=$(grep -c . <<<"$recorded" || true)
  echo "$failed of $total goals not met"
  [ "$failed" -eq 0 ] && [ "$total" -gt 0 ]
}
