#!/usr/bin/env bash
# CI fails when a benchmark goal that the machine's load does not move is
# not met:
#   counted_goals_ci_test.sh <run_counted_goals.sh> <test_all.sh> <.ci/run>
# The runner is tried on stand-ins for the counted programs (scripts that
# print goal lines, run under callgrind as the real ones are), with a goal
# NOT MET, a program missing, one that prints no goal and one that fails
# planted in turn; then the CI script's own line runs it over the planted
# program. No benchmark is built or run.
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

runner=$1
ci_script=$2
ci_run=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# A copy of the runner and the benchmarks' sources (which name the counted
# programs) in a tree of its own, with a build folder of stand-ins.
root=$dir/root
mkdir -p "$root/scripts" "$root/bench" "$root/build-bench/bench"
cp "$(dirname "$runner")"/bench_goals.sh "$runner" "$root/scripts/"
cp "$(dirname "$runner")"/../bench/*_bench.cpp "$root/bench/"
runner_copy=$root/scripts/$(basename "$runner")
mapfile -t programs < <(bash "$runner_copy" --programs)
[ "${#programs[@]}" -gt 0 ] || fail "the runner names no counted program"
for name in "${programs[@]}"; do
  grep -q 'CountingInstructions()' "$root/bench/$name.cpp" ||
    fail "the runner names $name, which has no counted run"
done

# A stand-in printing a goal line with `verdict`, then exiting `status`.
stand_in() {
  local name=$1 verdict=$2 status=${3:-0}
  cat >"$root/build-bench/bench/$name" <<PROGRAM
#!/usr/bin/env bash
echo "goal instructions/item: $name vs its anchor    1k    1k   1.000  instructions_per_item; goal <= 1.050, margin +4.8%: $verdict"
exit $status
PROGRAM
  chmod +x "$root/build-bench/bench/$name"
}
all_met() { local name; for name in "${programs[@]}"; do stand_in "$name" met; done; }

# Runs the runner over the stand-ins; its exit status.
run() { (cd "$root" && bash "$runner_copy" build-bench >"$dir/out" 2>&1); }

all_met
run || fail "every goal met failed the runner: $(cat "$dir/out")"
for name in "${programs[@]}"; do
  grep -q "^$name, counted (load .*): instructions/item: $name vs its anchor .*: met$" "$dir/out" ||
    fail "the runner's summary leaves out the goal of $name: $(cat "$dir/out")"
done

planted=${programs[0]}
check_fails() {
  local what=$1 shown=$2
  ! run || fail "the runner passes with $what planted: $(cat "$dir/out")"
  grep -q -- "$shown" "$dir/out" || fail "the runner's output with $what does not show [$shown]"
  all_met
}
stand_in "$planted" "NOT MET"
check_fails "a goal not met" "^$planted, counted (load .*): .*NOT MET$"
rm "$root/build-bench/bench/$planted"
check_fails "a program not built" "$planted: not built in build-bench/bench; NOT MET"
printf '#!/usr/bin/env bash\necho "measured nothing"\n' >"$root/build-bench/bench/$planted"
check_fails "a program that prints no goal" "$planted: no goal line printed; NOT MET"
stand_in "$planted" met 3
check_fails "a program that fails" "the program failed (exit status 3); NOT MET"

# CI: .ci/run runs the CI script, which stops at a failing command,
# builds the counted programs optimised and runs them, each on a line of
# its own; that line, run as CI runs it, fails over a planted goal.
grep -qx 'exec bash scripts/test_all.sh' "$ci_run" || fail "$ci_run does not run scripts/test_all.sh"
ci_problems() {
  local script=$1
  grep -qx 'set -euo pipefail' "$script" || echo "$script does not stop at a failing command"
  grep -Eq '^cmake -S \. -B build-bench .*-DCMAKE_BUILD_TYPE=Release.*-DIDX_BENCH=ON' "$script" ||
    echo "$script does not configure an optimised build-bench with the benchmarks"
  grep -qx 'counted=$(bash scripts/run_counted_goals.sh --programs)' "$script" ||
    echo "$script does not ask the runner which programs to build"
  grep -qx 'cmake --build build-bench -j"$jobs" --target $counted' "$script" ||
    echo "$script does not build the counted programs in build-bench"
  grep -qx 'bash scripts/run_counted_goals.sh build-bench' "$script" ||
    echo "$script does not run the counted goals over build-bench on a line of its own"
  return 0
}
problems=$(ci_problems "$ci_script")
[ -z "$problems" ] || fail "$problems"
sed -E 's/^(bash scripts\/run_counted_goals\.sh build-bench)$/\1 || true/' "$ci_script" >"$dir/ignored.sh"
sed -E '/^bash scripts\/run_counted_goals\.sh/d' "$ci_script" >"$dir/dropped.sh"
for copy in ignored dropped; do
  ! cmp -s "$ci_script" "$dir/$copy.sh" || fail "the check could not plant [$copy] in $ci_script"
  [ -n "$(ci_problems "$dir/$copy.sh")" ] || fail "the check passes a CI script whose goals are [$copy]"
done
line=$(grep -x 'bash scripts/run_counted_goals.sh build-bench' "$ci_script")
stand_in "$planted" "NOT MET"
status=0
(cd "$root" && bash -euo pipefail -c "$line" >"$dir/out" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "the CI script's line passes with a goal not met: $(cat "$dir/out")"
echo "ok"
