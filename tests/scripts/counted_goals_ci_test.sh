#!/usr/bin/env bash
# CI fails when a benchmark goal that the machine's load does not move is
# not met:
#   counted_goals_ci_test.sh <run_counted_goals.sh> <test_all.sh> <.ci/run>
# The runner is tried on stand-ins for the counted programs (scripts that
# print goal lines, run under callgrind as the real ones are) and for those
# with peak-memory goals (run for those alone, without Valgrind), with a
# goal NOT MET, a program missing, one that prints no goal and one that
# fails planted in turn in a program of each kind, and what callgrind was
# asked for each and counted is checked; a goal NOT MET that a full disk kept from its record, with room
# again for the goals after it, fails too. Then CI itself runs over
# stand-ins, once with every goal met and once with the goals NOT MET. No
# benchmark is built or run. It mounts a small file system in a mount
# namespace of its own, which needs the right to make them.
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

runner=$1
ci_script=$2
ci_run=$3
dir=$(mktemp -d) || {
  echo "counted_goals_ci_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$dir"' EXIT
# Without the right to make the mount namespace of its disk that fills,
# the check cannot run: it fails at once, saying what is missing.
source "$(dirname "$0")/namespace_right.sh"
namespaces_can_be_made "counted_goals_ci_test.sh mounts a disk that fills in a mount namespace of its own" \
  --mount --propagation private || exit 1
# The CPUs' locks of this test's counted runs alone: the machine's real
# counted runs hold theirs.
export IDX_BENCH_CPU_LOCKS=$dir/cpu-locks

# A copy of the runner and the benchmarks' sources (which name the counted
# programs) in a tree of its own, with a build folder of stand-ins.
root=$dir/root
mkdir -p "$root/scripts" "$root/bench" "$root/build-bench/bench"
cp "$(dirname "$runner")"/bench_goals.sh "$runner" "$root/scripts/"
cp "$(dirname "$runner")"/../bench/*_bench.cpp "$root/bench/"
runner_copy=$root/scripts/$(basename "$runner")
mapfile -t programs < <(bash "$runner_copy" --programs)
[ "${#programs[@]}" -gt 0 ] || fail "the runner names no counted program"
# The programs of each kind, by their sources: those with a counted run;
# those with a goal on the growth of the bytes the allocator holds, but
# for one that measures nothing without a local Solr (CI's counted step
# starts none).
counted=()
peak=()
for source in "$root"/bench/*_bench.cpp; do
  name=$(basename "$source" .cpp)
  ! grep -q 'CountingInstructions()' "$source" || counted+=("$name")
  ! grep -q '"peak_growth_kb"' "$source" || grep -q 'ReportNothingMeasured(' "$source" ||
    peak+=("$name")
done
[ "${#peak[@]}" -gt 0 ] || fail "no benchmark has a peak-memory goal to run"
for name in "${programs[@]}"; do
  [[ " ${counted[*]} ${peak[*]} " == *" $name "* ]] ||
    fail "the runner names $name, which has no counted run and no peak-memory goal"
done
for name in "${counted[@]}" "${peak[@]}"; do
  [[ " ${programs[*]} " == *" $name "* ]] || fail "the runner does not name $name"
done

# A stand-in printing a goal line with `verdict`, then exiting `status`:
# a peak-memory goal when run for those, a counted one otherwise. It names
# its shell itself: callgrind follows no exec (as env's would be), and its
# dump is that of the process it started. The shell is the plain one
# (/bin/sh), which callgrind starts in some two thirds of bash's time: the
# check runs some seventy stand-ins under it.
stand_in() {
  local name=$1 verdict=$2 status=${3:-0}
  cat >"$root/build-bench/bench/$name" <<PROGRAM
#!/bin/sh
if [ "\${IDX_PEAK_MEMORY_GOALS:-}" = 1 ]; then
  echo "goal peak memory: $name, 100k vs 10k    1.02k    1.02k   1.000  peak_growth_kb; goal <= 1.250, margin +20.0%: $verdict"
else
  echo "goal instructions/item: $name vs its anchor    1k    1k   1.000  instructions_per_item; goal <= 1.050, margin +4.8%: $verdict"
fi
exit $status
PROGRAM
  chmod +x "$root/build-bench/bench/$name"
}
all_met() { local name; for name in "${programs[@]}"; do stand_in "$name" met; done; }

# Runs the runner over the stand-ins; its exit status.
run() { (cd "$root" && bash "$runner_copy" build-bench >"$dir/out" 2>&1); }

# Valgrind as the runner finds it, keeping for each call its words, one a
# line, then the events its dump counted.
real_valgrind=$(command -v valgrind) || fail "valgrind is not installed"
mkdir -p "$dir/bin" "$dir/calls"
cat >"$dir/bin/valgrind" <<WRAPPER
#!/usr/bin/env bash
call=\$(mktemp "$dir/calls/call.XXXXXX")
printf '%s\\n' "\$@" >"\$call"
# The room a full disk lacked is there again (see below).
rm -f "\${TMPDIR:-/tmp}/filler"
status=0
"$real_valgrind" "\$@" || status=\$?
for word in "\$@"; do
  case \$word in
    --callgrind-out-file=*) sed -n '/^events:/ { p; q }' "\${word#*=}" >>"\$call" ;;
  esac
done
# A program that asked for it leaves TMPDIR's disk full as it ends, after
# valgrind has let go of its own files there.
if [ -e "\${TMPDIR:-/tmp}/fill-as-it-ends" ]; then
  rm "\${TMPDIR:-/tmp}/fill-as-it-ends"
  cat /dev/zero >"\${TMPDIR:-/tmp}/filler" 2>/dev/null
fi
exit "\$status"
WRAPPER
chmod +x "$dir/bin/valgrind"

all_met
PATH=$dir/bin:$PATH run || fail "every goal met failed the runner: $(cat "$dir/out")"
for name in "${counted[@]}"; do
  grep -q "^$name, counted (load .*): instructions/item: $name vs its anchor .*: met$" "$dir/out" ||
    fail "the runner's summary leaves out the counted goal of $name: $(cat "$dir/out")"
done
for name in "${peak[@]}"; do
  grep -q "^$name, peak memory (load .*): peak memory: $name, .*: met$" "$dir/out" ||
    fail "the runner's summary leaves out the peak-memory goal of $name: $(cat "$dir/out")"
done

# Each counted program ran under callgrind counting its system calls beside
# its instructions, from its own marks on, with libcurl's waits for its
# sockets left out (--collect-atstart must come after --toggle-collect,
# which sets it to no).
calls=("$dir"/calls/call.*)
[ -e "${calls[0]}" ] || fail "the runner did not run valgrind"
[ "${#calls[@]}" -eq "${#counted[@]}" ] ||
  fail "the runner ran valgrind ${#calls[@]} times for ${#counted[@]} counted programs"
for call in "${calls[@]}"; do
  words=$(<"$call")
  for word in --tool=callgrind --instr-atstart=no --collect-systime=yes; do
    grep -qx -- "$word" <<<"$words" || fail "a counted run is not asked for $word: [$words]"
  done
  grep -q '^events: .*\bsysCount\b' <<<"$words" ||
    fail "a counted run's dump counts no system calls: [$words]"
  order=$(grep -xn -e --toggle-collect=curl_multi_poll -e --collect-atstart=yes <<<"$words" || true)
  [ "${order//[0-9]/}" = $':--toggle-collect=curl_multi_poll\n:--collect-atstart=yes' ] ||
    fail "a counted run does not leave libcurl's waits out, then collect from the start: [$words]"
done

check_fails() {
  local what=$1 shown=$2
  ! run || fail "the runner passes with $what planted: $(cat "$dir/out")"
  grep -q -- "$shown" "$dir/out" || fail "the runner's output with $what does not show [$shown]"
  all_met
}
# Each fault in turn in the first counted program and in the first with
# peak-memory goals alone (when there is one): the fault | how it is
# planted in PROGRAM | what the runner's output must show for it.
peak_alone=${peak[0]}
for name in "${peak[@]}"; do
  [[ " ${counted[*]} " == *" $name "* ]] || { peak_alone=$name; break; }
done
while IFS='|' read -r what how shown; do
  for planted in "${counted[0]}" "$peak_alone"; do
    program=$root/build-bench/bench/$planted
    eval "$how"
    check_fails "$what in $planted" "${shown//PROGRAM/$planted}"
  done
done <<'FAULTS'
a goal not met|stand_in "$planted" "NOT MET"|^PROGRAM, [a-z ]* (load .*): .*NOT MET$
a program not built|rm "$program"|PROGRAM: not built in build-bench/bench; NOT MET
a program that prints no goal|printf '#!/usr/bin/env bash\necho "measured nothing"\n' >"$program"|PROGRAM: no goal line printed; NOT MET
a program that fails|stand_in "$planted" met 3|the program failed (exit status 3); NOT MET
FAULTS
planted=${counted[0]}

# The disk of TMPDIR fills as the planted program ends, before its goal NOT
# MET is recorded; the next program finds room again (valgrind's wrapper
# frees it), as when another process on the machine frees its files, and
# every goal after is met.
mkdir "$dir/fills"
said=$(unshare --mount --propagation private mount -t tmpfs -o size=1m tmpfs "$dir/fills" 2>&1) ||
  fail "a disk that fills, a small file system of the test's, cannot be mounted: $said"
stand_in "$planted" "NOT MET"
sed -i '/^exit /i : >"$TMPDIR/fill-as-it-ends"' "$root/build-bench/bench/$planted"
run() {
  (cd "$root" && PATH=$dir/bin:$PATH unshare --mount --propagation private /bin/bash -c \
     'mount -t tmpfs -o size=1m tmpfs "$1" && TMPDIR=$1 exec bash "$2" build-bench' \
     _ "$dir/fills" "$runner_copy" >"$dir/out" 2>&1)
}
check_fails "a goal NOT MET that the disk refused to record" "goals could not be recorded in \["
run() { (cd "$root" && bash "$runner_copy" build-bench >"$dir/out" 2>&1); }

# CI, run as CI runs it (.ci/run, then the CI script) from a copy of the
# project whose heavy commands stand in for themselves (ci_stand_ins.sh):
# with every goal met it passes, having built the counted programs in a
# folder configured optimised with the benchmarks and run every one; with
# a goal NOT MET it fails, showing it. That no copy of the CI script lets
# this step's failure through is proved with every other step's
# (CiWiring.EveryStepsFailureFailsCi).
source "$(dirname "$0")/ci_stand_ins.sh"
project=$dir/project
ci_copy_project "$(cd "$(dirname "$ci_script")/.." && pwd)" "$project"
cp "$ci_run" "$project/.ci/run"
ci_copy=$project/scripts/$(basename "$ci_script")

# The configure call that last set up the folder the counted programs were
# built in, before that build: its words, one a line.
bench_configure() {
  local line folder=""
  local -a words
  local -A configured
  while IFS= read -r line; do
    eval "words=($line)"
    [ "${words[1]}" = cmake ] || continue
    words=("${words[@]:2}")
    if [ "${words[0]:-}" = --build ]; then
      if [[ " ${words[*]} " == *" --target "* ]]; then folder=${words[1]}; break; fi
    else
      local i
      for ((i = 0; i < ${#words[@]}; ++i)); do
        [ "${words[i]}" != -B ] || configured[${words[i + 1]}]=$(printf '%s\n' "${words[@]}")
      done
    fi
  done <"$dir/record/calls"
  [ -z "$folder" ] || echo "${configured[$folder]:-}"
}

# CI's problems with the counted goals, for each SCENARIO in turn until one
# shows any: `none`, every goal met, must pass; `counted`, the goals NOT
# MET, must fail, having shown it.
counted_problems() {
  local scenario status name configure
  for scenario in "$@"; do
    status=$(ci_run "$project" "$dir/record" /nonexistent "$scenario" recorded)
    case $scenario in
      none)
        configure=$(bench_configure)
        [ "$status" -eq 0 ] ||
          echo "CI fails (exit status $status) with every counted goal met: $(tail -n 5 "$dir/record/out")"
        for name in "${counted[@]}"; do
          grep -q "^$name, counted (load .*): .*: met$" "$dir/record/out" ||
            echo "CI does not run the counted goal of $name"
        done
        for name in "${peak[@]}"; do
          grep -q "^$name, peak memory (load .*): .*: met$" "$dir/record/out" ||
            echo "CI does not run the peak-memory goal of $name"
        done
        grep -qx -- -DCMAKE_BUILD_TYPE=Release <<<"$configure" ||
          echo "CI does not build the counted programs optimised (-DCMAKE_BUILD_TYPE=Release)"
        grep -qx -- -DIDX_BENCH=ON <<<"$configure" ||
          echo "CI does not build the counted programs with the benchmarks (-DIDX_BENCH=ON)"
        ;;
      counted)
        [ "$status" -ne 0 ] || echo "CI passes with a counted goal NOT MET"
        grep -q "^$planted, counted (load .*): .*NOT MET$" "$dir/record/out" ||
          echo "CI does not show the counted goal NOT MET of $planted"
        ;;
    esac | grep . && return 0
  done
  return 0
}
cp "$ci_script" "$ci_copy"
problems=$(counted_problems none counted)
[ -z "$problems" ] || fail "$problems"

echo "ok"
