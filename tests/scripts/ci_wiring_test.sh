#!/usr/bin/env bash
# Checks of CI's own wiring, each of which would otherwise let a failure
# through unseen:
#   run-twice <run_programs_twice.sh> <test_all.sh>
#       the loop that runs every test program twice in one process fails,
#       naming the program, when one fails on its second run, and passes
#       only when every program passed (test_solr is left out); the CI
#       script stops at the first failing command and runs that loop, on
#       its own line, over the suite's programs;
#   tsan-list <tsan_tests.txt> <tests folder> <test_all.sh>
#       every suite whose source starts threads or hands work to a pool is
#       on the ThreadSanitizer list, with its program; every listed suite
#       has a source; the list holds these checks themselves and the
#       program that proves a sanitizer's report reaches ctest; the CI
#       script takes its ThreadSanitizer run from the list.
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

# A fake test program: passes once; with --gtest_repeat=2 it exits
# `second` (0 or 1).
fake_program() {
  local path=$1 second=$2
  cat >"$path" <<PROGRAM
#!/usr/bin/env bash
for arg in "\$@"; do [ "\$arg" = --gtest_repeat=2 ] && exit $second; done
exit 0
PROGRAM
  chmod +x "$path"
}

check_run_twice() {
  local script=$1 ci_script=$2 dir status
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' RETURN
  fake_program "$dir/test_first" 0
  fake_program "$dir/test_solr" 1  # runs only under its fixture: never here
  fake_program "$dir/test_third" 0
  bash "$script" "$dir" >/dev/null 2>"$dir/err" ||
    fail "passing programs failed the loop: $(cat "$dir/err")"

  fake_program "$dir/test_second" 1
  status=0
  bash "$script" "$dir" >/dev/null 2>"$dir/err" || status=$?
  [ "$status" -ne 0 ] || fail "a program failing on its second run passed the loop"
  grep -q "test_second fails when its tests run twice" "$dir/err" ||
    fail "the loop's failure does not name the program: $(cat "$dir/err")"

  rm -f "$dir"/test_*
  status=0
  bash "$script" "$dir" >/dev/null 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "a folder without test programs passed the loop"

  grep -qx 'set -euo pipefail' "$ci_script" || fail "$ci_script does not stop at a failing command"
  grep -qx "bash scripts/$(basename "$script") build/tests" "$ci_script" ||
    fail "$ci_script does not run $(basename "$script") over build/tests on a line of its own"
}

# Source markers of tests that start threads or hand work to a pool.
kThreadMarkers='std::(thread|async|jthread)|ThreadPool|HeldDbPoolTest|GetDbPool|doWork\('
readonly kThreadMarkers+='|waitForAllWork|StartedRequest|PlaybackWorker'

listed() { grep -qx "$1 $2" <<<"$3"; }

check_tsan_list() {
  local list_file=$1 tests=$2 ci_script=$3 list file rel program suite problems=()
  [ -f "$list_file" ] || fail "no ThreadSanitizer list at $list_file"
  grep -Eq "^tsan_list\(\) \{ .*tests/$(basename "$list_file")" "$ci_script" &&
    grep -qx 'mapfile -t tsan_programs < <(tsan_list program)' "$ci_script" &&
    grep -qx 'mapfile -t tsan_suites < <(tsan_list suite)' "$ci_script" ||
    problems+=("$ci_script does not take its ThreadSanitizer run from $(basename "$list_file")")
  list=$(sed -e 's/#.*//' -e 's/[[:space:]]\+/ /g' -e 's/^ //' -e 's/ $//' -e '/^$/d' "$list_file")
  listed suite CiWiring "$list" || problems+=("the suite CiWiring (these checks) is not listed")
  listed program sanitizer_report_probe "$list" ||
    problems+=("the program sanitizer_report_probe is not listed")
  # The folders whose programs CI can run under ThreadSanitizer: the Solr
  # tests need a Solr, the host tests the host programs.
  while IFS= read -r -d '' file; do
    rel=${file#"$tests"/}
    case $rel in solr/* | host/* | support/* | install/* | wiring/*) continue ;; esac
    grep -Eq "$kThreadMarkers" "$file" || continue
    program=test_$(dirname "$rel" | tr / _)
    listed program "$program" "$list" ||
      problems+=("$rel starts threads; its program $program is not listed")
    while read -r suite; do
      listed suite "$suite" "$list" ||
        problems+=("$rel starts threads; its suite $suite is not listed")
    done < <(grep -oE '^[[:space:]]*TEST(_F|_P)?\([[:space:]]*[A-Za-z0-9_]+' "$file" |
               sed -E 's/.*\([[:space:]]*//' | sort -u)
  done < <(find "$tests" -name '*.cpp' -print0 | sort -z)
  while read -r suite; do
    grep -rEq "^[[:space:]]*TEST(_F|_P)?\([[:space:]]*$suite[[:space:]]*," "$tests" ||
      [ "$suite" = CiWiring ] || problems+=("the listed suite $suite has no test")
  done < <(awk '$1 == "suite" { print $2 }' <<<"$list")
  if [ "${#problems[@]}" -ne 0 ]; then
    printf '%s\n' "${problems[@]}" >&2
    exit 1
  fi
}

case ${1:-} in
  run-twice) check_run_twice "$2" "$3" ;;
  tsan-list) check_tsan_list "$2" "$3" "$4" ;;
  *) fail "usage: ci_wiring_test.sh run-twice <loop script> <CI script>" \
          "| tsan-list <list> <tests folder> <CI script>" ;;
esac
echo "ok"
