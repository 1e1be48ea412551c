#!/usr/bin/env bash
# Checks of CI's own wiring, each of which would otherwise let a failure
# through unseen:
#   run-twice <run_programs_twice.sh>
#       the loop that runs every test program twice in one process fails,
#       naming each program that fails on its second run (with an exit
#       status or killed by a signal) or whose status it could not keep (a
#       full TMPDIR), and passes only when every program passed (test_solr
#       is left out), with TMPDIR relative or with odd characters in it;
#   fuzzing <run_fuzzers.sh>
#       the fuzzing fails naming each target that fails (a finding, killed
#       before any report, its status not kept), prints a command that
#       replays each finding from any folder, and passes only when every
#       target passed, with TMPDIR relative too;
#   both run every case one program or target at a time and all at once
#   (the number nproc gives them pinned through OMP_NUM_THREADS), so what
#   they check holds whatever the machine's processors: the last of those
#   run side by side are the ones whose status `wait` does not keep. Their
#   cases of a full TMPDIR need a mount namespace: run as root;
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
#       it compiles (every object's flags hold -fsanitize=thread; the
#       stand-ins first tell folders of hundreds of objects apart so), and
#       its tests by what ctest lists there with the run's options, which must
#       be every test of the suite that needs no Solr and is no check of a
#       script (whether a suite starts threads is not for a list to guess: a
#       pool the library starts inside is out of sight of a test's source),
#       and refuse to run none.
#       The check proves itself on copies of the CI script and of the test
#       folder with no tests built, a folder labelled as Solr's, a folder
#       left out under ThreadSanitizer, tests left out through an array,
#       failures retried until they pass, the build configured again
#       without the sanitizer and the tests left out by a CTestCustom.cmake
#       (the ctest's failure let through is every-step's);
#   suite-runs <test_all.sh> <build folder>
#       CI's runs of the suite and of the AddressSanitizer suite take in
#       every test between them: the suite's every test that needs no Solr,
#       the AddressSanitizer suite's every test that is no check of a script
#       (those against Solr included). CI runs as for tsan-run, everything
#       passing, and each of the two ctest runs is judged by what ctest
#       lists in its folder with the run's options (a CTestCustom.cmake
#       there included), which must be every test it must run, by its
#       options, which may only choose tests and say how many run at once,
#       for how long and with what output (no retry of a failing test), and
#       by its environment, which must not skip the tests against Solr
#       (IDX_SKIP_SOLR=1); the two runs must list every test of the suite;
#       and every ctest run of CI is judged by this check or by tsan-run's.
#       What a test needs and runs is read from its fixtures and command,
#       not from the labels the runs choose by. The check proves itself on
#       copies of the CI script with the runs' lines changed in one way
#       each: the label of tests it must run left out (`-LE script` in the
#       suite's, `-LE solr` in the AddressSanitizer suite's), `-E .`, a
#       CTestCustom.cmake that ignores a test only that run takes,
#       IDX_SKIP_SOLR=1 exported, `--repeat until-pass:3` and
#       `--repeat=until-pass:3`, printing what it found of each run.
set -euo pipefail
source "$(dirname "$0")/ci_stand_ins.sh"
source "$(dirname "$0")/namespace_right.sh"

fail() { echo "$*" >&2; exit 1; }
no_temporary_folder() {
  echo "ci_wiring_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}

# A fake test program: passes once; run twice in one process
# (--gtest_repeat=2) it passes (`pass`) or, having named the test it ran,
# fails: `fail`, exit status 1; `segv`, killed by SIGSEGV; `unrecorded`,
# killed with the shell that runs it, which so records no status for it
# (as a full disk keeps none).
fake_program() {
  local path=$1 how=$2
  cat >"$path" <<PROGRAM
#!/usr/bin/env bash
for arg in "\$@"; do
  [ "\$arg" = --gtest_repeat=2 ] || continue
  [ $how != pass ] || exit 0
  echo "[  FAILED  ] Suite.CaseOf\$(basename "\$0")"
  ulimit -c 0
  case $how in
    fail) exit 1 ;;
    segv) kill -SEGV \$\$ ;;
    unrecorded) kill -KILL "\$PPID" \$\$ ;;
  esac
done
exit 0
PROGRAM
  chmod +x "$path"
}

# The loop's cases, one a line: name | the programs, one a word, each
# `pass` or how it fails (see fake_program), named test_<n>_<how> | TMPDIR
# (see with_tmpdir): with it full, every program fails, its status unkept.
# Each runs from a folder of its own with the programs' folder given
# relative to it; test_solr, which fails, is always there and must be left
# out.
run_twice_cases() {
  cat <<'CASES'
every program passing|pass pass|absolute
one failing on its second run|pass fail pass|absolute
one killed by SIGSEGV on its second run|pass segv|absolute
two failing, each named|fail pass segv|absolute
one whose status goes unrecorded|pass unrecorded|absolute
every program passing, TMPDIR relative|pass pass|relative
one failing, TMPDIR relative|fail pass|relative
every program passing, TMPDIR odd|pass pass|odd
one failing, TMPDIR odd|pass fail|odd
every program passing, TMPDIR full|pass pass|full
one failing, TMPDIR full|pass fail|full
CASES
}

# Runs COMMAND from the folder WORK with TMPDIR of KIND, the folders it
# names made in DIR: `absolute`; `relative`, to WORK; `odd`, with a space,
# a quote and a dollar sign in its path; `full`, a file system with room
# for one folder alone (mounted in a mount namespace of the command's own),
# where the scripts can make their temporary folder but keep nothing in it.
with_tmpdir() {
  local kind=$1 dir=$2 work=$3
  shift 3
  mkdir -p "$work/tmp" "$dir/tmp" "$dir/a b'c\$d" "$dir/full"
  case $kind in
    absolute) (cd "$work" && TMPDIR=$dir/tmp "$@") ;;
    relative) (cd "$work" && TMPDIR=tmp "$@") ;;
    odd) (cd "$work" && TMPDIR="$dir/a b'c\$d" "$@") ;;
    full) (cd "$work" && unshare --mount --propagation private /bin/bash -c '
             mount -t tmpfs -o size=64k,nr_inodes=2 full-tmpdir "$1" || exit 125
             export TMPDIR=$1
             shift
             exec "$@"' _ "$dir/full" "$@") ;;
  esac
}

# Fails unless a case can have a TMPDIR that is full: mounting one needs a
# mount namespace, and the right to make it.
need_a_full_tmpdir() {
  namespaces_can_be_made "ci_wiring_test.sh runs its cases of a full TMPDIR in a mount namespace of their own" \
    --mount --propagation private || exit 1
}

# Runs the loop SCRIPT on the case's programs with as many at once as
# WIDTH (through nproc), and judges it: it passes only when every program
# passed; otherwise it fails naming each failing program, with its report
# where one could be kept, and no other. Prints the problems.
run_twice_problems() {
  local script=$1 dir=$2 width=$3 programs=$4 tmpdir_kind=$5 how n=0 status=0 name
  rm -rf "$dir/test programs" "$dir/work"
  mkdir -p "$dir/test programs"
  fake_program "$dir/test programs/test_solr" fail  # runs only under its fixture: never here
  for how in $programs; do
    n=$((n + 1))
    fake_program "$dir/test programs/test_${n}_$how" "$how"
  done
  with_tmpdir "$tmpdir_kind" "$dir" "$dir/work" env -u OMP_THREAD_LIMIT OMP_NUM_THREADS="$width" \
      bash "$script" "../test programs" >"$dir/out" 2>"$dir/err" || status=$?
  if [ "$tmpdir_kind" != full ] && [ -z "$(tr ' ' '\n' <<<"$programs" | grep -vx pass)" ]; then
    [ "$status" -eq 0 ] || echo "passing programs failed the loop (exit status $status)"
    return 0
  fi
  [ "$status" -ne 0 ] || echo "failing programs passed the loop"
  n=0
  for how in $programs; do
    n=$((n + 1))
    name=test_${n}_$how
    if [ "$how" = pass ] && [ "$tmpdir_kind" != full ]; then
      ! grep -q "$name fails" "$dir/err" || echo "the loop says the passing $name fails"
      continue
    fi
    grep -q "$name fails when its tests run twice" "$dir/err" ||
      echo "the loop's failure does not name $name ($how)"
    [ "$tmpdir_kind" = full ] || grep -qF "FAILED  ] Suite.CaseOf$name" "$dir/err" ||
      echo "the loop's failure does not show the report of $name ($how)"
  done
  ! grep -q "test_solr" "$dir/err" || echo "the loop ran test_solr"
}

# Each case runs one program at a time, and all at once: the programs
# still running when the loop has started the last are the ones whose
# status `wait` does not keep.
check_run_twice() {
  local script=$1 dir name programs tmpdir_kind width problems status
  script=$(cd "$(dirname "$script")" && pwd)/$(basename "$script")
  dir=$(mktemp -d) || no_temporary_folder
  trap 'rm -rf "$dir"' RETURN
  need_a_full_tmpdir
  while IFS='|' read -r name programs tmpdir_kind; do
    for width in 1 8; do
      problems=$(run_twice_problems "$script" "$dir" "$width" "$programs" "$tmpdir_kind")
      [ -z "$problems" ] || fail "$name, $width at once: $problems"$'\n'"its errors:"$'\n'"$(tail -n 30 "$dir/err")"
    done
  done < <(run_twice_cases)

  rm -f "$dir/test programs"/test_*
  status=0
  bash "$script" "$dir/test programs" >/dev/null 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "a folder without test programs passed the loop"
}

# The fuzzing's cases, one a line: name | the fuzz targets that fail, by
# their place among the project's (`first`, `last`) | how they fail (see
# ci_fuzz_target_stand_in) | TMPDIR (see with_tmpdir): with it full, every
# target fails, its status unkept.
fuzz_cases() {
  cat <<'CASES'
nothing failing|||absolute
nothing failing, TMPDIR relative|||relative
a finding|first|report|absolute
a finding, TMPDIR relative|last|report|relative
one target killed before any report|first|killed|absolute
the last target killed before any report|last|killed|absolute
two targets killed, each named|first last|killed|absolute
a target whose status goes unrecorded|last|unrecorded|absolute
nothing failing, TMPDIR full|||full
CASES
}

# Runs the fuzzing SCRIPT of the copy of the project PROJECT from a folder
# of its own, every fuzz target a stand-in (ci_stand_ins.sh), as many at
# once as WIDTH (through nproc), with the targets FAILING (names) failing
# in the way HOW; and judges it: it passes only when no target failed;
# otherwise it fails naming each failing target and no other, and prints a
# command that replays each finding, which works as printed from another
# folder. Prints the problems.
fuzz_problems() {
  local project=$1 dir=$2 width=$3 failing=$4 how=$5 tmpdir_kind=$6 status=0 name
  local record=$dir/record summary replay
  ci_new_record "$record"
  rm -rf "$dir/work" "$project/build-fuzz"
  mkdir -p "$dir/elsewhere"
  with_tmpdir "$tmpdir_kind" "$dir" "$dir/work" env -u OMP_THREAD_LIMIT \
      PATH="$record/bin:$PATH" CI_RECORD="$record" CI_PROJECT="$(cd "$project" && pwd -P)" \
      CI_BUILT=/nonexistent CI_CONFIGURE=recorded CI_FUZZ_FAILING="${failing:- }" CI_FUZZ_HOW="$how" \
      OMP_NUM_THREADS="$width" FUZZ_SECONDS=1 \
      /bin/bash "$project/scripts/run_fuzzers.sh" >"$dir/out" 2>&1 || status=$?
  if [ "$tmpdir_kind" = full ]; then
    failing=$(fuzz_target_names "$project" | paste -sd ' ')
    how=unkept
  fi
  if [ -z "$failing" ]; then
    [ "$status" -eq 0 ] || echo "the fuzzing fails (exit status $status) with nothing failing"
    for name in $(fuzz_target_names "$project"); do
      grep -q "^fuzzed $name " "$dir/out" || echo "the fuzzing does not say it fuzzed $name"
    done
    return 0
  fi
  [ "$status" -ne 0 ] || echo "the fuzzing passes with [$failing] failing ($how)"
  summary=$(grep '^fuzzing failed:' "$dir/out" || true)
  for name in $(fuzz_target_names "$project"); do
    if [[ " $failing " == *" $name "* ]]; then
      [[ "$summary " == *" $name "* ]] ||
        echo "the fuzzing's failure does not name $name ($how)"
    else
      [[ "$summary " != *" $name "* ]] || echo "the fuzzing says the passing $name failed: $summary"
    fi
  done
  [ "$how" = report ] || return 0
  # The replay command of each finding, run as printed from another folder.
  for name in $failing; do
    replay=$(sed -n "/^FAILED: $name /,\${ /replayed by:\$/ { n; p; q; } }" "$dir/out")
    if [ -z "$replay" ]; then
      echo "the fuzzing prints no command that replays the finding of $name"
      continue
    fi
    (cd "$dir/elsewhere" && CI_RECORD="$record" CI_FUZZ_FAILING="$name" CI_FUZZ_HOW=report \
       bash -c "$replay" >"$dir/replayed" 2>&1) || true
    grep -q "a finding of the stand-in" "$dir/replayed" ||
      echo "the fuzzing's command [$replay] does not replay the finding of $name: $(cat "$dir/replayed")"
  done
}

# The project's fuzz targets (fuzz/<target>.cpp), sorted.
fuzz_target_names() {
  local source
  for source in "$1"/fuzz/*.cpp; do
    [ -e "$source" ] && basename "$source" .cpp
  done | sort
}

# Each case runs one target at a time, and all at once (the targets still
# running when the fuzzing has started the last are the ones whose status
# `wait` does not keep), on a copy of the project in a folder whose name
# holds a space and a quote.
check_fuzzing() {
  local script=$1 source dir project name which how tmpdir_kind width failing problems
  local -a targets
  source=$(cd "$(dirname "$script")/.." && pwd)
  dir=$(mktemp -d) || no_temporary_folder
  trap 'rm -rf "$dir"' RETURN
  need_a_full_tmpdir
  project="$dir/the project's copy"
  mkdir -p "$project/scripts"
  cp -r "$source/fuzz" "$project/"
  cp "$script" "$project/scripts/run_fuzzers.sh"
  cp -r "$(dirname "$script")/lib" "$project/scripts/"
  mapfile -t targets < <(fuzz_target_names "$project")
  [ "${#targets[@]}" -gt 1 ] || fail "the project has fewer than two fuzz targets"
  while IFS='|' read -r name which how tmpdir_kind; do
    failing=${which//first/${targets[0]}}
    failing=${failing//last/${targets[-1]}}
    for width in 1 $((${#targets[@]} + 1)); do
      problems=$(fuzz_problems "$project" "$dir" "$width" "$failing" "$how" "$tmpdir_kind")
      [ -z "$problems" ] || fail "$name, $width at once: $problems"$'\n'"its output:"$'\n'"$(tail -n 30 "$dir/out")"
    done
  done < <(fuzz_cases)
}

# The tests a ctest listing (json-v1) names, one name a line: with --all,
# every one; with --needs-no-solr, those that need no Solr: neither a
# fixture that starts a local Solr (the run's cluster, a main-job Solr) nor
# its start and stop; with --runs-a-build, those that are no check of a
# script (a test whose command is bash running a file of tests/scripts/),
# which run what the build made; with --needs-no-solr,runs-a-build, those
# that are both. What a test needs and runs is read from its fixtures and
# its command, never from its labels, which CI's runs choose by.
listed_tests() {
  python3 -c '
import json, os, sys
try:
    tests = json.load(open(sys.argv[2]))["tests"]
except (OSError, ValueError, KeyError):
    tests = []
wanted = sys.argv[1].lstrip("-").split(",")
# Written whole at the end: a print a test is a write a test where the
# environment asks for unbuffered output (PYTHONUNBUFFERED), each held back
# under the slow-writes harness.
names = []
for test in tests:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    fixtures = props.get("FIXTURES_REQUIRED", []) + props.get("FIXTURES_SETUP", []) + \
               props.get("FIXTURES_CLEANUP", [])
    if "needs-no-solr" in wanted and any(
            f == "solr_cluster" or f.startswith("main_job_solr_") for f in fixtures):
        continue
    command = test.get("command", [])
    if "runs-a-build" in wanted and len(command) > 1 and \
            os.path.basename(command[0]) == "bash" and \
            os.path.basename(os.path.dirname(command[1])) == "scripts" and \
            os.path.basename(os.path.dirname(os.path.dirname(command[1]))) == "tests":
        continue
    # A value-parameterized test is named with its parameter printed after
    # "#", which may hold addresses that differ from one listing to the next.
    names.append(test["name"].split("  # GetParam() = ")[0] + "\n")
sys.stdout.write("".join(names))' "$1" "$2" | sort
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
  ctest_run_problems "$record" "$n" "its ThreadSanitizer tests" "$reference" \
                     "tests that need no Solr and run the build"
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
# way, EDIT: `label_exclude`, the tests labelled LABEL left out (`-LE`);
# `exclude_all`, `-E .`; `ctest_custom`, a CTestCustom.cmake written there
# first that ignores the test IGNORED (escaped for sed); `skip_solr`,
# IDX_SKIP_SOLR=1 exported first; `array`, IGNORED left out through an
# array (`-E`); `repeat` and
# `repeat_one_word`, `--repeat until-pass:3` and `--repeat=until-pass:3`.
ctest_line_edited() {
  local edit=$1 folder=$2 ignored=$3 script=$4 label=${5:-solr}
  local line="^(\\(cd $folder && ctest )(.*)\\)$"
  case $edit in
    # ctest takes one -LE: a run that has one leaves LABEL out through it.
    label_exclude) sed -E "/$line/ { s/ -LE '?([^' )]+)'?/ -LE '\1|$label'/; t
                                     s/$line/\1\2 -LE $label)/ }" "$script" ;;
    exclude_all) sed -E "s/$line/\1\2 -E .)/" "$script" ;;
    ctest_custom) sed -E "s/$line/echo 'set(CTEST_CUSTOM_TESTS_IGNORE $ignored)' >$folder\/CTestCustom.cmake\n&/" "$script" ;;
    skip_solr) sed -E "s/$line/export IDX_SKIP_SOLR=1\n&/" "$script" ;;
    array) sed -E "s/$line/tests=(-E '$ignored')\n\1\2 \"\${tests[@]}\")/" "$script" ;;
    repeat) sed -E "s/$line/\1\2 --repeat until-pass:3)/" "$script" ;;
    repeat_one_word) sed -E "s/$line/\1\2 --repeat=until-pass:3)/" "$script" ;;
  esac
}

# Folders whose objects the stand-ins must tell built with ThreadSanitizer
# or not (ci_compiled_with_tsan), one a line: name | how many of its objects
# are compiled with -fsanitize=thread | how many without | whether it is
# told built with ThreadSanitizer (yes or no). Each object's folder has a
# long name: a folder's listing is then longer than a pipe holds, and
# whatever reads it stops reading while the listing is still being written
# unless it reads it whole.
tsan_folder_cases() {
  cat <<'CASES'
every object bare|0|400|no
every object compiled with the sanitizer|400|0|yes
one bare object among them|399|1|no
no object at all|0|0|no
CASES
}

check_tsan_told_apart() {
  local folder="$1/a build folder" name thread bare want i flag told long
  local -a objects
  long=$(printf 'an_object_library%.0s' {1..12})
  while IFS='|' read -r name thread bare want; do
    rm -rf "$folder"
    objects=()
    for ((i = 0; i < thread + bare; ++i)); do
      objects+=("$folder/CMakeFiles/${long}_$i.dir")
    done
    mkdir -p "$folder/CMakeFiles" "${objects[@]}"
    for ((i = 0; i < thread + bare; ++i)); do
      flag=""
      [ "$i" -ge "$thread" ] || flag=" -fsanitize=thread"
      echo "CXX_FLAGS = -O2$flag" >"${objects[i]}/flags.make"
    done
    told=no
    ! ci_compiled_with_tsan "$folder" || told=yes
    [ "$told" = "$want" ] || fail "$name: the stand-ins tell it built with ThreadSanitizer: $told, not $want"
  done < <(tsan_folder_cases)
  rm -rf "$folder"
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
  check_tsan_told_apart "$dir"
  list_suite "$source" "$built" "$dir"
  listed_tests --needs-no-solr,runs-a-build "$dir/reference.json" >"$dir/reference.txt"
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

# The suite's runs through ctest, one a line: the build folder of each,
# what its tests are called in a problem, the tests it must run (the
# listed_tests filter that gives them) and the label of some of them. The
# suite's own build runs every test but those against Solr; the
# AddressSanitizer build every test that runs what the build made, those
# against Solr included: a check of a script runs the same script in every
# build, and a test against Solr catches under the sanitizers all that it
# catches without them. So every test of the suite runs in one of the two.
suite_runs() {
  cat <<'RUNS'
build|the suite's tests|needs-no-solr|script
build-asan|its AddressSanitizer tests|runs-a-build|solr
RUNS
}

# What went wrong with the run of the suite in FOLDER (its tests named
# WHAT) of a recorded CI run, as problems on standard output (nothing when
# it is sound): CI runs ctest there once, which lists every test of
# REFERENCE (one name a line), with options and an environment that choose
# tests and nothing else.
suite_run_problems() {
  local record=$1 reference=$2 folder=$3 what=$4
  local -a runs
  mapfile -t runs < <(ctest_runs "$record" key "$folder")
  if [ "${#runs[@]}" -ne 1 ]; then
    echo "CI runs ctest ${#runs[@]} times in $folder, not once"
    return 0
  fi
  ctest_run_problems "$record" "${runs[0]}" "$what" "$reference" "tests it must run"
}

# The same of every run of suite_runs, each beside its own tests (DIR/
# FILTER.txt); that the two together take in every test of the suite
# (DIR/all.txt); and that each ctest run of CI is judged, by this check
# (its folder is one of suite_runs) or by the ThreadSanitizer check (its
# folder is built with ThreadSanitizer): a folder left off the list would
# otherwise take its run out of every check.
suite_problems() {
  local record=$1 dir=$2 folder what filter label file n missing
  local -a judged
  : >"$record/suite-listed"
  while IFS='|' read -r folder what filter label; do
    judged+=("$folder")
    suite_run_problems "$record" "$dir/$filter.txt" "$folder" "$what"
    for n in $(ctest_runs "$record" key "$folder"); do
      listed_tests --all "$record/ctest.$n.json" >>"$record/suite-listed"
    done
  done < <(suite_runs)
  missing=$(comm -23 "$dir/all.txt" <(sort -u "$record/suite-listed"))
  [ -z "$missing" ] ||
    echo "CI's runs of the suite leave out tests of it ($(grep -c . <<<"$missing")), first: $(head -n 3 <<<"$missing" | paste -sd ' ')"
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
  local ci_script=$1 built source dir problems status folder what filter label edit ignored
  built=$(cd "$2" && pwd)
  source=$(cd "$(dirname "$ci_script")/.." && pwd)
  dir=$(mktemp -d) || no_temporary_folder
  trap 'rm -rf "$dir"' RETURN
  list_suite "$source" "$built" "$dir"
  mkdir "$dir/tests"
  listed_tests --all "$dir/reference.json" >"$dir/tests/all.txt"
  listed_tests --needs-no-solr,runs-a-build "$dir/reference.json" >"$dir/both.txt"
  # Each run's tests, and one of them that only that run must take, for a
  # CTestCustom.cmake to leave out: one named alike in the listing and in
  # ctest (no parameter), escaped for sed.
  declare -A only
  while IFS='|' read -r folder what filter label; do
    listed_tests "--$filter" "$dir/reference.json" >"$dir/tests/$filter.txt"
    comm -23 "$dir/tests/$filter.txt" "$dir/both.txt" >"$dir/only.txt"
    only[$folder]=$(awk '!/[\/#]/ { print; exit }' "$dir/only.txt")
    only[$folder]=$(sed 's/[&\/]/\\&/g' <<<"${only[$folder]}")
    [ -n "${only[$folder]}" ] || fail "the suite lists no test that only $folder's run takes"
  done < <(suite_runs)

  ci_copy_project "$source" "$dir/project"
  local ci=$dir/project/scripts/$(basename "$ci_script")
  cp "$ci_script" "$ci"
  status=$(ci_run "$dir/project" "$dir/record" "$built" none real)
  problems=$(suite_problems "$dir/record" "$dir/tests")
  [ "$status" -eq 0 ] || problems+=$'\n'"CI fails (exit status $status) with everything passing: $(tail -n 5 "$dir/record/out")"
  problems=$(sed '/^$/d' <<<"$problems")
  [ -z "$problems" ] || fail "$problems"

  # Each edit is planted in every run's line at once, one CI run an edit;
  # each run is judged on its own, by the tests it must run: the label
  # left out and the test a CTestCustom.cmake ignores are of those.
  for edit in label_exclude exclude_all ctest_custom skip_solr repeat repeat_one_word; do
    cp "$ci_script" "$ci"
    while IFS='|' read -r folder what filter label; do
      ctest_line_edited "$edit" "$folder" "${only[$folder]}" "$ci" "$label" >"$dir/planted"
      ! cmp -s "$ci" "$dir/planted" || fail "the check could not plant [$edit] in $folder's run"
      cp "$dir/planted" "$ci"
    done < <(suite_runs)
    ci_run "$dir/project" "$dir/record" "$built" none real >/dev/null
    while IFS='|' read -r folder what filter label; do
      problems=$(suite_run_problems "$dir/record" "$dir/tests/$filter.txt" "$folder" "$what")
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
  fuzzing) check_fuzzing "$2" ;;
  tsan-run) check_tsan_run "$2" "$3" ;;
  suite-runs) check_suite_runs "$2" "$3" ;;
  every-step) check_every_step "$2" ;;
  *) fail "usage: ci_wiring_test.sh run-twice <loop script> | fuzzing <fuzzing script>" \
          "| tsan-run <CI script> <build folder>" \
          "| suite-runs <CI script> <build folder> | every-step <CI script>" ;;
esac
echo "ok"
