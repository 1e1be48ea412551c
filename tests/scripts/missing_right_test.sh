#!/usr/bin/env bash
# A check that needs a right of root's (CAP_SYS_ADMIN, to make namespaces
# and mount file systems; CAP_LINUX_IMMUTABLE, to make a folder
# append-only) and cannot have it, as root in a container started without
# --privileged cannot, fails (never passes, skips or leaves rows unrun),
# saying which right and that such a container is started with
# --privileged. Each check or test that needs one runs here with that
# right taken from it (setpriv: out of the bounding and inheritable sets,
# so that nothing it runs has it).
#   missing_right_test.sh <project folder> <build folder>
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

project=$(cd "${1:?usage: missing_right_test.sh <project folder> <build folder>}" && pwd)
build=$(cd "${2:?usage: missing_right_test.sh <project folder> <build folder>}" && pwd)
dir=$(mktemp -d) || {
  echo "missing_right_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$dir"' EXIT

# Runs COMMAND... without the capability CAP (its name, lower case,
# without cap_).
without() {
  local cap=$1
  shift
  setpriv --bounding-set "-$cap" --inh-caps "-$cap" "$@"
}
# The capabilities the cases take, by their numbers (linux/capability.h).
declare -A cap_number=([sys_admin]=21 [linux_immutable]=9)
# Whether a process run without CAP lacks it: the bit of its number in the
# effective set that /proc gives.
lacks() {
  local cap=$1 effective
  effective=$(without "$cap" awk '/^CapEff:/ { print $2 }' /proc/self/status) &&
    [ -n "$effective" ] && (( (16#$effective >> ${cap_number[$cap]} & 1) == 0 ))
}

# The cases, one a line, fields apart by |: a name | the capability taken
# (lower case, without cap_) | the right it must name | the command, run
# by bash from the project folder ($build: the build folder).
cases() {
  cat <<'CASES'
the programs run twice (CiWiring)|sys_admin|CAP_SYS_ADMIN|bash tests/scripts/ci_wiring_test.sh run-twice scripts/run_programs_twice.sh
the fuzzing (CiWiring)|sys_admin|CAP_SYS_ADMIN|bash tests/scripts/ci_wiring_test.sh fuzzing scripts/run_fuzzers.sh
a counted goal not met (CiWiring)|sys_admin|CAP_SYS_ADMIN|bash tests/scripts/counted_goals_ci_test.sh scripts/run_counted_goals.sh scripts/test_all.sh .ci/run
the slow writes' harness (CiWiring)|sys_admin|CAP_SYS_ADMIN|bash tests/scripts/slow_writes_test.sh tests/scripts/with_slow_writes.sh
an unusable TMPDIR, a wrong folder, a bad setting|sys_admin|CAP_SYS_ADMIN|bash tests/scripts/unusable_tmpdir_test.sh . settings
the scripts' namespace whose first process never reaps|sys_admin|CAP_SYS_ADMIN|source tests/scripts/process_life.sh; in_reapless_namespace true
the programs' namespace whose first process never reaps|sys_admin|CAP_SYS_ADMIN|"$build/tests/test_host" --gtest_filter='ReaplessPidNamespaceTest.*'
two writers of a log on a tmpfs that fills|sys_admin|CAP_SYS_ADMIN|"$build/tests/test_platform_base" --gtest_filter='LoggingTest.TwoProcessesWritingOneJobLogOnAFullDiskKeepEachOthersWholeLines'
the system's own refusals, a folder remounted read-only|sys_admin|CAP_SYS_ADMIN|"$build/tests/test_exchange_repair" --gtest_filter='LiveUpdateRefusedWriteTest.TheSystemsOwnRefusalsLeaveNoPlayableLog'
the system's own refusals, a folder made append-only|linux_immutable|CAP_LINUX_IMMUTABLE|"$build/tests/test_exchange_repair" --gtest_filter='LiveUpdateRefusedWriteTest.TheSystemsOwnRefusalsLeaveNoPlayableLog'
CASES
}

failures=0
problem() {
  echo "FAILED: $name: $*"
  failures=$((failures + 1))
}
while IFS='|' read -r name cap right command; do
  lacks "$cap" || fail "$name: a process run without cap_$cap (setpriv) still has it, or none could be run"
  status=0
  (cd "$project" && without "$cap" env build="$build" bash -c "$command") >"$dir/out" 2>&1 </dev/null ||
    status=$?
  said=$(cat "$dir/out")
  [ "$status" -ne 0 ] || problem "it passes without $right:"$'\n'"$(tail -n 20 <<<"$said")"
  case $said in
    *"$right"*"--privileged"*) ;;
    *) problem "it does not name $right and --privileged:"$'\n'"$(tail -n 20 <<<"$said")" ;;
  esac
  ! grep -q '^\[  SKIPPED \]' <<<"$said" || problem "it skips:"$'\n'"$(grep '^\[  SKIPPED \]' <<<"$said")"
  echo "$name, without $right: exit status $status"
done < <(cases)

[ "$failures" -eq 0 ] || fail "$failures problems"
echo "passed"
