#!/usr/bin/env bash
# Checks of CI's own wiring, each of which would otherwise let a failure
# through unseen:
#   run-twice <run_programs_twice.sh> <test_all.sh>
#       the loop that runs every test program twice in one process fails,
#       naming the program, when one fails on its second run, and passes
#       only when every program passed (test_solr is left out); the CI
#       script stops at the first failing command and runs that loop, on
#       its own line, over the suite's programs;
#   tsan-run <test_all.sh> <tests/CMakeLists.txt>
#       the CI script builds everything with ThreadSanitizer and runs every
#       test under it but those labelled "solr", and only the tests of
#       tests/solr carry that label: whether a suite starts threads is not
#       for a list to guess (a pool the library starts inside is out of
#       sight of a test's source). The check proves itself on copies of the
#       CI script with a suite left out and with a program left unbuilt.
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

# A fake test program: passes once; with --gtest_repeat=2 it reports
# which test it ran and exits `second` (0 or 1).
fake_program() {
  local path=$1 second=$2
  cat >"$path" <<PROGRAM
#!/usr/bin/env bash
for arg in "\$@"; do
  [ "\$arg" = --gtest_repeat=2 ] && { echo "[  FAILED  ] Suite.CaseOf\$(basename "\$0")"; exit $second; }
done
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
  grep -q "FAILED  ] Suite.CaseOftest_second" "$dir/err" ||
    fail "the loop's failure does not show the program's report: $(cat "$dir/err")"

  rm -f "$dir"/test_*
  status=0
  bash "$script" "$dir" >/dev/null 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "a folder without test programs passed the loop"

  grep -qx 'set -euo pipefail' "$ci_script" || fail "$ci_script does not stop at a failing command"
  grep -qx "bash scripts/$(basename "$script") build/tests" "$ci_script" ||
    fail "$ci_script does not run $(basename "$script") over build/tests on a line of its own"
}

# The ThreadSanitizer run of the CI script, as problems on standard error
# (nothing when it is sound): the whole build, and every test but those
# labelled "solr", which are those of tests/solr alone.
tsan_run_problems() {
  local ci_script=$1 cmake_lists=$2 run line label_lines
  grep -Eq '^cmake -S \. -B build-tsan .*-DIDX_TSAN=ON' "$ci_script" ||
    echo "$ci_script does not configure build-tsan with ThreadSanitizer"
  grep -qx 'cmake --build build-tsan -j"$jobs"' "$ci_script" ||
    echo "$ci_script does not build everything in build-tsan (a --target leaves programs out)"
  run=$(grep -E '^\(cd build-tsan && ctest ' "$ci_script" || true)
  [ "$(grep -c . <<<"$run")" -eq 1 ] ||
    echo "$ci_script runs ctest in build-tsan on $(grep -c . <<<"$run") lines, not one"
  line=$(sed -E -e 's/--timeout [0-9]+//' -e 's/-j"\$jobs"//' -e 's/--output-on-failure//' \
                -e 's/-LE solr//' <<<"$run")
  grep -Eq -- '(^|[[:space:]])-(R|E|L|LE|I|U|FA|FS|FC)([[:space:]]|$)|--(tests-regex|exclude-regex|label|exclude-fixture|tests-information|union)' \
    <<<"$line" && echo "$ci_script leaves tests out of its ThreadSanitizer run: $run"
  # Only the Solr tests may carry the label the run leaves out.
  label_lines=$(grep -n 'LABELS solr' "$cmake_lists" | grep -Ev ':[[:space:]]*(idx_test_dir\(solr |set_tests_properties\(solr_cluster_(start|stop) )' || true)
  [ -z "$label_lines" ] ||
    echo "$cmake_lists labels tests other than those of tests/solr \"solr\": $label_lines"
  return 0
}

# The check holds the CI script to the whole suite, and would see a suite
# left out of it or a program left unbuilt.
check_tsan_run() {
  local ci_script=$1 cmake_lists=$2 dir problems
  problems=$(tsan_run_problems "$ci_script" "$cmake_lists")
  [ -z "$problems" ] || fail "$problems"
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' RETURN
  sed -E 's/^(\(cd build-tsan && ctest .*)\)$/\1 -E PruningHandlerTest)/' "$ci_script" >"$dir/left_out.sh"
  sed -E 's/^(cmake --build build-tsan .*)$/\1 --target test_core/' "$ci_script" >"$dir/unbuilt.sh"
  for planted in left_out unbuilt; do
    ! cmp -s "$ci_script" "$dir/$planted.sh" || fail "the check could not plant [$planted] in $ci_script"
    [ -n "$(tsan_run_problems "$dir/$planted.sh" "$cmake_lists")" ] ||
      fail "the check passes a CI script whose ThreadSanitizer run is [$planted]"
  done
}

case ${1:-} in
  run-twice) check_run_twice "$2" "$3" ;;
  tsan-run) check_tsan_run "$2" "$3" ;;
  *) fail "usage: ci_wiring_test.sh run-twice <loop script> <CI script>" \
          "| tsan-run <CI script> <tests/CMakeLists.txt>" ;;
esac
echo "ok"
