#!/usr/bin/env bash
# Checks of CI's own wiring, each of which would otherwise let a failure
# through unseen:
#   run-twice <run_programs_twice.sh>
#       the loop that runs every test program twice in one process fails,
#       naming the program, when one fails on its second run, and passes
#       only when every program passed (test_solr is left out);
#   every-step <test_all.sh>
#       each step of CI (ci_steps in ci_stand_ins.sh: the dependencies, the
#       suite, its programs run twice, the benchmark build, the counted
#       goals, the AddressSanitizer and ThreadSanitizer suites, fuzzing)
#       failing fails it, and with nothing failing it passes having run
#       every step: CI runs as CI runs it, from a copy of the project, with
#       its heavy commands standing in for themselves and nothing
#       configured, once with each step failing on its first run (a test
#       that fails now and then). The check proves itself on copies of the
#       CI script that let one step's failure through, for each step in
#       each way: `set +e` around its line, `trap 'exit 0' ERR`, its line in
#       a function called with `|| true`, its line followed by `|| true`,
#       its line left out, and its line run again when it fails (a ctest
#       run with `|| ctest --rerun-failed`);
#   tsan-run <test_all.sh> <build folder>
#       CI builds everything with ThreadSanitizer, and a ThreadSanitizer
#       test that fails fails it: CI runs as CI runs it, from a copy of the
#       project, with its heavy commands standing in for themselves
#       (ci_stand_ins.sh: the project is configured for real, nothing is
#       built, the build folder's test programs list their tests), once with
#       the ThreadSanitizer ctest failing, which must fail it, and once with
#       everything passing, which must pass it. The build is judged by what
#       it compiles (every object's flags hold -fsanitize=thread), and its
#       tests by what ctest lists there with the run's options, which must
#       be every test of the suite that needs no Solr (whether a suite
#       starts threads is not for a list to guess: a pool the library starts
#       inside is out of sight of a test's source), and refuse to run none.
#       The check proves itself on copies of the CI script and of the test
#       folder with no tests built, a folder labelled as Solr's, a folder
#       left out under ThreadSanitizer, tests left out through an array,
#       failures retried until they pass, the build configured again
#       without the sanitizer and the tests left out by a CTestCustom.cmake
#       (the ctest's failure let through is every-step's);
#   suite-runs <test_all.sh> <build folder>
#       CI's runs of the suite and of the AddressSanitizer suite take in
#       every test, those against Solr included: CI runs as for tsan-run,
#       everything passing, and each of the two ctest runs is judged by what
#       ctest lists in its folder with the run's options (a CTestCustom.cmake
#       there included), which must be every test of the suite, by its
#       options, which may only choose tests and say how many run at once,
#       for how long and with what output (no retry of a failing test), and
#       by its environment, which must not skip the tests against Solr
#       (IDX_SKIP_SOLR=1); and every ctest run of CI is judged by this check
#       or by tsan-run's. The check proves itself on copies of the CI script
#       with the runs' lines changed in one way each: `-LE solr`, `-E .`, a
#       CTestCustom.cmake that ignores a test against Solr, IDX_SKIP_SOLR=1
#       exported, `--repeat until-pass:3` and `--repeat=until-pass:3`,
#       printing what it found of each run.
set -euo pipefail
source "$(dirname "$0")/ci_stand_ins.sh"

fail() { echo "$*" >&2; exit 1; }
no_temporary_folder() {
  echo "ci_wiring_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}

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
  local script=$1 dir status
  dir=$(mktemp -d) || no_temporary_folder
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

}

# The tests a ctest listing (json-v1) names, one name a line; with
# --needs-no-solr, those of them that need no Solr: neither a fixture that
# starts a local Solr (the run's cluster, a main-job Solr) nor its start
# and stop.
listed_tests() {
  python3 -c '
import json, sys
try:
    tests = json.load(open(sys.argv[2]))["tests"]
except (OSError, ValueError, KeyError):
    tests = []
for test in tests:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    fixtures = props.get("FIXTURES_REQUIRED", []) + props.get("FIXTURES_SETUP", []) + \
               props.get("FIXTURES_CLEANUP", [])
    if sys.argv[1] == "--needs-no-solr" and any(
            f == "solr_cluster" or f.startswith("main_job_solr_") for f in fixtures):
        continue
    # A value-parameterized test is named with its parameter printed after
    # "#", which may hold addresses that differ from one listing to the next.
    print(test["name"].split("  # GetParam() = ")[0])' "$1" "$2" | sort
}

# The recorded ctest runs (see ci_stand_ins.sh) that FIELD says VALUE of,
# one number a line: `key build` for those in the build folder build,
# `tsan 1` for those in a folder built with ThreadSanitizer.
ctest_runs() {
  local record=$1 field=$2 value=$3 file n
  for file in "$record"/ctest.*."$field"; do
    [ -e "$file" ] && [ "$(cat "$file")" = "$value" ] || continue
    n=${file#"$record/ctest."}
    echo "${n%."$field"}"
  done
}

# What is wrong with the recorded ctest run N, run for WHAT (its tests,
# named so in a problem), beside REFERENCE (one test name a line, which it
# must all list): the run may only choose tests and say how many run at
# once, for how long, and with what output (a retry of a failing test
# would hide it, a repeat run it more than once); what ctest itself lists
# with the run's options, which a CTestCustom.cmake of the folder also
# changes, must hold every test of REFERENCE, described as KIND; and its
# environment must not make the tests against Solr skip.
ctest_run_problems() {
  local record=$1 n=$2 what=$3 reference=$4 kind=$5 i missing
  local -a run
  eval "run=($(cat "$record/ctest.$n.args"))"
  for ((i = 0; i < ${#run[@]}; ++i)); do
    case ${run[i]} in
      --output-on-failure | -j[0-9]* | --parallel=* | --timeout=* | --no-tests=error) ;;
      -j | --parallel | --timeout | -L | -LE | -R | -E | --label-regex | --label-exclude | \
      --tests-regex | --exclude-regex) i=$((i + 1)) ;;
      *) echo "CI runs $what with [${run[i]}], which changes how they run or are judged" ;;
    esac
  done
  [ "$(cat "$record/ctest.$n.skip_solr")" != 1 ] ||
    echo "CI runs $what with IDX_SKIP_SOLR=1 in their environment, which skips the tests against Solr"
  missing=$(comm -23 "$reference" <(listed_tests --all "$record/ctest.$n.json"))
  [ -z "$missing" ] ||
    echo "CI's run of $what leaves out $kind ($(grep -c . <<<"$missing")), first: $(head -n 3 <<<"$missing" | paste -sd ' ')"
  return 0
}

# What went wrong with the ThreadSanitizer run of a recorded CI run (see
# ci_stand_ins.sh), as problems on standard output (nothing when it is
# sound): CI must build one folder whole with every object compiled with
# -fsanitize=thread, and run ctest there once, listing every test of the
# suite that needs no Solr (REFERENCE, one name a line); the ctest run may
# only choose tests and say how many run at once, for how long, and with
# what output, and must refuse to run none.
tsan_problems() {
  local record=$1 reference=$2 folder whole tsan tsan_folder="" built_whole=0
  while read -r folder whole tsan; do
    [ "$tsan" -eq 1 ] || continue
    [ -z "$tsan_folder" ] || [ "$folder" = "$tsan_folder" ] ||
      echo "CI builds two folders with ThreadSanitizer: $tsan_folder and $folder"
    tsan_folder=$folder
    [ "$whole" -eq 0 ] || built_whole=1
  done <"$record/builds"
  if [ -z "$tsan_folder" ]; then
    echo "CI builds nothing with ThreadSanitizer: no folder it builds compiles every object with -fsanitize=thread"
    return 0
  fi
  [ "$built_whole" -eq 1 ] || echo "CI builds only some targets in its ThreadSanitizer build $tsan_folder"
  local -a runs
  mapfile -t runs < <(ctest_runs "$record" tsan 1)
  if [ "${#runs[@]}" -ne 1 ]; then
    echo "CI runs ctest ${#runs[@]} times in a ThreadSanitizer build, not once"
    return 0
  fi
  local n=${runs[0]}
  [ "$(cat "$record/ctest.$n.folder")" = "$tsan_folder" ] ||
    echo "CI runs its ThreadSanitizer tests in $(cat "$record/ctest.$n.folder"), not in the build $tsan_folder"
  local -a run
  eval "run=($(cat "$record/ctest.$n.args"))"
  [[ " ${run[*]} " == *" --no-tests=error "* ]] ||
    echo "CI lets its ThreadSanitizer ctest run pass with no test (it needs --no-tests=error)"
  ctest_run_problems "$record" "$n" "its ThreadSanitizer tests" "$reference" "tests that need no Solr"
}

# The suite as ctest lists it (DIR/reference.json): the project SOURCE
# configured afresh in DIR/reference, nothing built, its test programs
# listing their tests as those of the build folder BUILT do.
list_suite() {
  local source=$1 built=$2 dir=$3
  "$ci_real_cmake" -S "$source" -B "$dir/reference" -DIDX_BENCH=OFF \
      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >"$dir/reference.log" 2>&1 ||
    fail "the project does not configure: $(tail -n 3 "$dir/reference.log")"
  ci_stand_in_test_programs "$dir/reference" "$built"
  (cd "$dir/reference" && "$ci_real_ctest" --show-only=json-v1 >"$dir/reference.json")
}

# CI run from PROJECT as CI runs it, once for each SCENARIO until one shows
# a problem: `tsan`, a ThreadSanitizer test failing, must fail it; `none`,
# everything passing, must pass it. Prints the problems.
tsan_run_problems() {
  local project=$1 built=$2 reference=$3 record=$4 scenario status problems
  shift 4
  for scenario in "$@"; do
    status=$(ci_run "$project" "$record" "$built" "$scenario" real)
    problems=$(tsan_problems "$record" "$reference")
    case $scenario in
      tsan) [ "$status" -ne 0 ] || problems+=$'\n'"CI passes with a ThreadSanitizer test failing" ;;
      none) [ "$status" -eq 0 ] ||
              problems+=$'\n'"CI fails (exit status $status) with everything passing: $(tail -n 5 "$record/out")" ;;
    esac
    problems=$(sed '/^$/d' <<<"$problems")
    [ -z "$problems" ] || { echo "$problems"; return 0; }
  done
}

# Prints SCRIPT, a CI script, with its ctest run in FOLDER changed in one
# way, EDIT: `label_exclude`, `-LE solr`; `exclude_all`, `-E .`;
# `ctest_custom`, a CTestCustom.cmake written there first that ignores the
# test IGNORED (escaped for sed); `skip_solr`, IDX_SKIP_SOLR=1 exported
# first; `array`, tests left out through an array; `repeat` and
# `repeat_one_word`, `--repeat until-pass:3` and `--repeat=until-pass:3`.
ctest_line_edited() {
  local edit=$1 folder=$2 ignored=$3 script=$4
  local line="^(\\(cd $folder && ctest )(.*)\\)$"
  case $edit in
    label_exclude) sed -E "s/$line/\1\2 -LE solr)/" "$script" ;;
    exclude_all) sed -E "s/$line/\1\2 -E .)/" "$script" ;;
    ctest_custom) sed -E "s/$line/echo 'set(CTEST_CUSTOM_TESTS_IGNORE $ignored)' >$folder\/CTestCustom.cmake\n&/" "$script" ;;
    skip_solr) sed -E "s/$line/export IDX_SKIP_SOLR=1\n&/" "$script" ;;
    array) sed -E "s/$line/tests=(-E 'CiWiring\\\\.')\n\1\2 \"\${tests[@]}\")/" "$script" ;;
    repeat) sed -E "s/$line/\1\2 --repeat until-pass:3)/" "$script" ;;
    repeat_one_word) sed -E "s/$line/\1\2 --repeat=until-pass:3)/" "$script" ;;
  esac
}

# The check runs CI on a copy of the project, with the CI script as it is,
# then proves itself on copies of the CI script and of the project's test
# folder each wrong in one way.
check_tsan_run() {
  local ci_script=$1 built source dir problems planted
  built=$(cd "$2" && pwd)
  source=$(cd "$(dirname "$ci_script")/.." && pwd)
  dir=$(mktemp -d) || no_temporary_folder
  trap 'rm -rf "$dir"' RETURN
  list_suite "$source" "$built" "$dir"
  listed_tests --needs-no-solr "$dir/reference.json" >"$dir/reference.txt"
  [ -s "$dir/reference.txt" ] || fail "the suite lists no test that needs no Solr"

  ci_copy_project "$source" "$dir/project"
  local lists=$dir/project/tests/CMakeLists.txt ci=$dir/project/scripts/$(basename "$ci_script")
  cp "$ci_script" "$ci"
  problems=$(tsan_run_problems "$dir/project" "$built" "$dir/reference.txt" "$dir/record" tsan none)
  [ -z "$problems" ] || fail "$problems"

  cp "$lists" "$dir/CMakeLists.txt"
  local tsan_configure='^(cmake -S \. -B build-tsan .*)$'
  local ignored
  ignored=$(head -n 1 "$dir/reference.txt" | sed 's/[&\/]/\\&/g')
  for planted in no_tests quoted_label not_tsan array repeat tsan_off_later ctest_custom; do
    cp "$ci_script" "$ci"
    cp "$dir/CMakeLists.txt" "$lists"
    case $planted in
      no_tests) sed -Ei "s/$tsan_configure/\1 -DIDX_TESTS=OFF/" "$ci" ;;
      # A folder labelled as Solr's, which the run leaves out.
      quoted_label) sed -Ei 's/^(  foreach\(dir core fs search browse )exchange /\1/; s/^(  idx_test_dir\(solr )/  idx_test_dir(exchange idxlucene LABELS "solr")\n\1/' "$lists" ;;
      not_tsan) sed -Ei 's/^(  foreach\(dir core fs search browse )exchange /\1/; s/^(  idx_test_dir\(solr )/  if(NOT IDX_TSAN)\n    idx_test_dir(exchange idxlucene)\n  endif()\n\1/' "$lists" ;;
      array | repeat | ctest_custom) ctest_line_edited "$planted" build-tsan "$ignored" "$ci_script" >"$ci" ;;
      # The configure line kept, the build configured again without the
      # sanitizer.
      tsan_off_later) sed -Ei "s/$tsan_configure/\1\ncmake -S . -B build-tsan -DIDX_TSAN=OFF/" "$ci" ;;
    esac
    ! { cmp -s "$ci_script" "$ci" && cmp -s "$dir/CMakeLists.txt" "$lists"; } ||
      fail "the check could not plant [$planted]"
    [ -n "$(tsan_run_problems "$dir/project" "$built" "$dir/reference.txt" "$dir/record" tsan)" ] ||
      fail "the check passes a CI script whose ThreadSanitizer run is [$planted]"
  done
}

# The suite's runs through ctest: the build folder of each, and what its
# tests are called in a problem.
suite_runs() {
  cat <<'RUNS'
build|the suite's tests
build-asan|its AddressSanitizer tests
RUNS
}

# What went wrong with the run of the suite in FOLDER (its tests named
# WHAT) of a recorded CI run, as problems on standard output (nothing when
# it is sound): CI runs ctest there once, which lists every test of the
# suite (REFERENCE, one name a line), those against Solr included, with
# options and an environment that choose tests and nothing else.
suite_run_problems() {
  local record=$1 reference=$2 folder=$3 what=$4
  local -a runs
  mapfile -t runs < <(ctest_runs "$record" key "$folder")
  if [ "${#runs[@]}" -ne 1 ]; then
    echo "CI runs ctest ${#runs[@]} times in $folder, not once"
    return 0
  fi
  ctest_run_problems "$record" "${runs[0]}" "$what" "$reference" "tests of the suite"
}

# The same of every run of suite_runs; and each ctest run of CI is judged,
# by this check (its folder is one of suite_runs) or by the ThreadSanitizer
# check (its folder is built with ThreadSanitizer): a folder left off the
# list would otherwise take its run out of every check.
suite_problems() {
  local record=$1 reference=$2 folder what file
  local -a judged
  while IFS='|' read -r folder what; do
    judged+=("$folder")
    suite_run_problems "$record" "$reference" "$folder" "$what"
  done < <(suite_runs)
  for file in "$record"/ctest.*.key; do
    [ -e "$file" ] && [ "$(cat "${file%.key}.tsan")" != 1 ] || continue
    folder=$(<"$file")
    [[ " ${judged[*]} " == *" $folder "* ]] ||
      echo "CI runs ctest in $folder, which neither the suite's nor the ThreadSanitizer check judges"
  done
}

# The check runs CI on a copy of the project with the CI script as it is,
# everything passing, which must pass it with sound suite runs; then on
# copies of the script with every run's line changed in one way, each run
# of which must show a problem, printing the first.
check_suite_runs() {
  local ci_script=$1 built source dir problems status folder what edit line solr_test
  built=$(cd "$2" && pwd)
  source=$(cd "$(dirname "$ci_script")/.." && pwd)
  dir=$(mktemp -d) || no_temporary_folder
  trap 'rm -rf "$dir"' RETURN
  list_suite "$source" "$built" "$dir"
  listed_tests --all "$dir/reference.json" >"$dir/reference.txt"
  listed_tests --needs-no-solr "$dir/reference.json" >"$dir/no-solr.txt"
  # A test against Solr, for a CTestCustom.cmake to leave out: one named
  # alike in the listing and in ctest (no parameter), escaped for sed.
  solr_test=$(comm -23 "$dir/reference.txt" "$dir/no-solr.txt")
  solr_test=$(awk '!/[\/#]/ { print; exit }' <<<"$solr_test")
  [ -n "$solr_test" ] || fail "the suite lists no test that needs Solr"
  solr_test=$(sed 's/[&\/]/\\&/g' <<<"$solr_test")

  ci_copy_project "$source" "$dir/project"
  local ci=$dir/project/scripts/$(basename "$ci_script")
  cp "$ci_script" "$ci"
  status=$(ci_run "$dir/project" "$dir/record" "$built" none real)
  problems=$(suite_problems "$dir/record" "$dir/reference.txt")
  [ "$status" -eq 0 ] || problems+=$'\n'"CI fails (exit status $status) with everything passing: $(tail -n 5 "$dir/record/out")"
  problems=$(sed '/^$/d' <<<"$problems")
  [ -z "$problems" ] || fail "$problems"

  # Each edit is planted in every run's line at once, one CI run an edit;
  # each run is judged on its own.
  for edit in label_exclude exclude_all ctest_custom skip_solr repeat repeat_one_word; do
    cp "$ci_script" "$ci"
    while IFS='|' read -r folder what; do
      ctest_line_edited "$edit" "$folder" "$solr_test" "$ci" >"$dir/planted"
      ! cmp -s "$ci" "$dir/planted" || fail "the check could not plant [$edit] in $folder's run"
      cp "$dir/planted" "$ci"
    done < <(suite_runs)
    ci_run "$dir/project" "$dir/record" "$built" none real >/dev/null
    while IFS='|' read -r folder what; do
      problems=$(suite_run_problems "$dir/record" "$dir/reference.txt" "$folder" "$what")
      [ -n "$problems" ] || fail "the check passes a CI script whose run in $folder is [$edit]"
      echo "$folder [$edit]: $(head -n 1 <<<"$problems")"
    done < <(suite_runs)
  done
}

# CI run from PROJECT as CI runs it, for each SCENARIO until one shows a
# problem: a step of ci_steps failing, which CI must reach and fail on, or
# `none`, nothing failing, which must pass it having run every step. The
# project is not configured. Prints the problems.
step_problems() {
  local project=$1 record=$2 scenario status step key problems
  shift 2
  for scenario in "$@"; do
    status=$(ci_run "$project" "$record" /nonexistent "$scenario" recorded)
    problems=$(
      if [ "$scenario" = none ]; then
        [ "$status" -eq 0 ] ||
          echo "CI fails (exit status $status) with nothing failing: $(tail -n 5 "$record/out")"
        for step in $(ci_step_names); do
          key=$(ci_step_key "$step")
          grep -qxF -- "$key" "$record/steps" || echo "CI does not run its step $step [$key]"
        done
      else
        key=$(ci_step_key "$scenario")
        grep -qxF -- "$key" "$record/failed" || echo "CI does not reach its step $scenario [$key]"
        [ "$status" -ne 0 ] || echo "CI passes with its step $scenario [$key] failing"
      fi)
    [ -z "$problems" ] || { echo "$problems"; return 0; }
  done
}

# The check runs CI on a copy of the project with the CI script as it is,
# then proves itself on copies of the script that let one step's failure
# through in one way each, printing what it found of each.
check_every_step() {
  local ci_script=$1 source dir ci step line kind problems
  source=$(cd "$(dirname "$ci_script")/.." && pwd)
  dir=$(mktemp -d) || no_temporary_folder
  trap 'rm -rf "$dir"' RETURN
  ci_copy_project "$source" "$dir/project"
  ci=$dir/project/scripts/$(basename "$ci_script")
  cp "$ci_script" "$ci"
  for step in $(ci_step_names); do
    [ "$(grep -cE "$(ci_step_line "$step")" "$ci_script")" -eq 1 ] ||
      fail "$ci_script does not run its step $step on one line of its own: $(ci_step_line "$step")"
  done
  # shellcheck disable=SC2046
  problems=$(step_problems "$dir/project" "$dir/record" none $(ci_step_names))
  [ -z "$problems" ] || fail "$problems"
  for step in $(ci_step_names); do
    line=$(ci_step_line "$step")
    for kind in set_e_off trap_exit function_or_true or_true deleted again; do
      ci_let_failure_through "$kind" "$line" "$ci_script" >"$ci"
      ! cmp -s "$ci_script" "$ci" || fail "the check could not plant [$kind] at the step $step"
      problems=$(step_problems "$dir/project" "$dir/record" "$step")
      [ -n "$problems" ] || fail "the check passes a CI script whose step $step is [$kind]"
      echo "$step [$kind]: $(head -n 1 <<<"$problems")"
    done
  done
}

case ${1:-} in
  run-twice) check_run_twice "$2" ;;
  tsan-run) check_tsan_run "$2" "$3" ;;
  suite-runs) check_suite_runs "$2" "$3" ;;
  every-step) check_every_step "$2" ;;
  *) fail "usage: ci_wiring_test.sh run-twice <loop script> | tsan-run <CI script> <build folder>" \
          "| suite-runs <CI script> <build folder> | every-step <CI script>" ;;
esac
echo "ok"
