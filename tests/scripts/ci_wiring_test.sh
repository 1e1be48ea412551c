#!/usr/bin/env bash
# Checks of CI's own wiring, each of which would otherwise let a failure
# through unseen:
#   run-twice <run_programs_twice.sh> <test_all.sh>
#       the loop that runs every test program twice in one process fails,
#       naming the program, when one fails on its second run, and passes
#       only when every program passed (test_solr is left out); the CI
#       script stops at the first failing command and runs that loop, on
#       its own line, over the suite's programs;
#   tsan-run <test_all.sh> <build folder>
#       the CI script builds everything with ThreadSanitizer and its ctest
#       run there lists every test of the suite that needs no Solr, and
#       refuses to run none: whether a suite starts threads is not for a
#       list to guess (a pool the library starts inside is out of sight of
#       a test's source). What runs is what the script executes (recorded,
#       not run) and what CMake and ctest make of it: the project is
#       configured as the script's ThreadSanitizer line asks (nothing is
#       built; the build folder's test programs list their tests) and its
#       tests listed as its ctest line asks. The check proves itself on
#       copies of the CI script and of the test folder with no tests built,
#       a folder labelled as Solr's, a folder left out under
#       ThreadSanitizer, tests left out through an array and failures
#       retried until they pass.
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

# What a CI script executes, recorded instead of run: the script runs from
# a copy of its project folder, with cmake, ctest and bash standing in for
# themselves (each call a line of its folder and its words, shell-quoted;
# cmake makes the build folder it is given).
record_ci_run() {
  local ci_script=$1 dir=$2 tool
  mkdir -p "$dir/bin" "$dir/ci/scripts"
  cp "$ci_script" "$dir/ci/scripts/"
  for tool in cmake ctest bash; do
    cat >"$dir/bin/$tool" <<TOOL
#!/bin/bash
printf '%q ' "\$PWD" "$tool" "\$@" >>"$dir/calls"; echo >>"$dir/calls"
if [ "$tool" = cmake ]; then
  for ((i = 1; i < \$#; ++i)); do [ "\${!i}" = -B ] && { j=\$((i + 1)); mkdir -p "\${!j}"; }; done
fi
exit 0
TOOL
    chmod +x "$dir/bin/$tool"
  done
  : >"$dir/calls"
  (cd "$dir/ci" && PATH="$dir/bin:$PATH" /bin/bash "scripts/$(basename "$ci_script")" >/dev/null 2>&1) ||
    echo "the CI script failed with its commands recorded instead of run"
}

# The tests a ctest run lists in a configured build folder, with the
# options given, one name a line; with --needs-no-solr, those of them that
# need no Solr: neither the fixture that starts the local Solr nor its
# start and stop.
listed_tests() {
  local folder=$1 filter=$2
  shift 2
  (cd "$folder" && ctest --show-only=json-v1 "$@" 2>/dev/null) | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    fixtures = props.get("FIXTURES_REQUIRED", []) + props.get("FIXTURES_SETUP", []) + \
               props.get("FIXTURES_CLEANUP", [])
    if sys.argv[1] == "--needs-no-solr" and "solr_cluster" in fixtures:
        continue
    # A value-parameterized test is named with its parameter printed after
    # "#", which may hold addresses that differ from one listing to the next.
    print(test["name"].split("  # GetParam() = ")[0])' "$filter" | sort
}

# Configures SOURCE into FOLDER with the options given (nothing is built)
# and lists its tests by name: each test program stands in for itself by
# the one the build folder BUILT holds (a program BUILT lacks lists one test
# of its own name), so the names are the suite's.
configured_tests_folder() {
  local source=$1 folder=$2 built=$3 include program
  shift 3
  cmake -S "$source" -B "$folder" "$@" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
      >"$folder.log" 2>&1 || return 1
  for include in "$folder"/tests/*_include.cmake; do
    [ -e "$include" ] || continue
    program=$(sed -n 's/^if(EXISTS "\(.*\)")$/\1/p' "$include" | head -n 1)
    [ -n "$program" ] || continue
    if [ -x "$built/tests/$(basename "$program")" ]; then
      printf '#!/bin/bash\nexec %q "$@"\n' "$built/tests/$(basename "$program")" >"$program"
    else
      printf '#!/bin/bash\necho %q.\necho "  Runs"\n' "$(basename "$program")" >"$program"
    fi
    chmod +x "$program"
  done
}

# The ThreadSanitizer run of a CI script, as problems on standard output
# (nothing when it is sound): what the script executes, set beside the
# suite's tests that need no Solr (REFERENCE, one name a line), with the
# project folder SOURCE configured as its ThreadSanitizer configure line
# asks and its tests listed as its ctest line asks. The build must build
# everything, and the ctest line may only choose tests and say how many
# run at once, for how long, and with what output, and must refuse to run
# none.
tsan_run_problems() {
  local ci_script=$1 source=$2 built=$3 reference=$4 dir line cwd tool folder=""
  local -a words configure=() run=() calls_build=() runs=()
  dir=$(mktemp -d)
  record_ci_run "$ci_script" "$dir"
  while IFS= read -r line; do
    eval "words=($line)"
    cwd=${words[0]#"$dir/ci"}
    tool=${words[1]}
    words=("${words[@]:2}")
    case $tool in
      cmake)
        local i tsan=0 b=""
        for ((i = 0; i < ${#words[@]}; ++i)); do
          case ${words[i]} in
            -DIDX_TSAN=ON | -DIDX_TSAN:BOOL=ON) tsan=1 ;;
            -B) b=${words[i + 1]} ;;
          esac
        done
        if [ "$tsan" -eq 1 ]; then
          [ -z "$folder" ] || echo "$ci_script configures ThreadSanitizer twice"
          folder=$b
          configure=("${words[@]}")
        elif [ "${words[0]:-}" = --build ]; then
          calls_build+=("$(printf '%q ' "${words[@]}")")
        fi
        ;;
      ctest) [ -z "$folder" ] || [ "$cwd" != "/$folder" ] || runs+=("$(printf '%q ' "${words[@]}")") ;;
    esac
  done <"$dir/calls"
  if [ -z "$folder" ]; then
    echo "$ci_script configures no build with ThreadSanitizer (-DIDX_TSAN=ON)"
    rm -rf "$dir"
    return 0
  fi
  local everything=0 built_line
  for built_line in "${calls_build[@]}"; do
    eval "words=($built_line)"
    [ "${words[1]:-}" = "$folder" ] || continue
    if printf '%s\n' "${words[@]}" | grep -Eqx -- '--target|-t|--target=.*'; then
      echo "$ci_script builds only some targets in $folder: $built_line"
    else
      everything=1
    fi
  done
  [ "$everything" -eq 1 ] || echo "$ci_script does not build everything in $folder"
  if [ "${#runs[@]}" -ne 1 ]; then
    echo "$ci_script runs ctest in $folder ${#runs[@]} times, not once"
    rm -rf "$dir"
    return 0
  fi
  eval "run=(${runs[0]})"
  local i no_tests=0
  for ((i = 0; i < ${#run[@]}; ++i)); do
    case ${run[i]} in
      --output-on-failure | -j[0-9]* | --parallel=* | --timeout=*) ;;
      --no-tests=error) no_tests=1 ;;
      -j | --parallel | --timeout | -L | -LE | -R | -E | --label-regex | --label-exclude | \
      --tests-regex | --exclude-regex) i=$((i + 1)) ;;
      *) echo "$ci_script runs its ThreadSanitizer tests with [${run[i]}], which changes how they run or are judged" ;;
    esac
  done
  [ "$no_tests" -eq 1 ] ||
    echo "$ci_script lets its ThreadSanitizer ctest run pass with no test (it needs --no-tests=error)"
  # What the configure line and the ctest line run, beside the suite.
  local -a options=()
  for ((i = 0; i < ${#configure[@]}; ++i)); do
    case ${configure[i]} in
      -S | -B) i=$((i + 1)) ;;
      *) options+=("${configure[i]}") ;;
    esac
  done
  if ! configured_tests_folder "$source" "$dir/tsan" "$built" "${options[@]}"; then
    echo "$ci_script's ThreadSanitizer configure line fails: $(tail -n 3 "$dir/tsan.log")"
  else
    listed_tests "$dir/tsan" --all "${run[@]}" >"$dir/runs"
    local missing
    missing=$(comm -23 "$reference" "$dir/runs")
    [ -z "$missing" ] ||
      echo "$ci_script's ThreadSanitizer run leaves out tests that need no Solr ($(grep -c . <<<"$missing")), first: $(head -n 3 <<<"$missing" | paste -sd ' ')"
  fi
  rm -rf "$dir"
  return 0
}

# The check holds the CI script to the suite's tests that need no Solr,
# and proves itself on copies of the CI script and of the project's test
# folder each wrong in one way.
check_tsan_run() {
  local ci_script=$1 built=$2 source dir problems planted
  source=$(cd "$(dirname "$ci_script")/.." && pwd)
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' RETURN
  configured_tests_folder "$source" "$dir/reference" "$built" -DIDX_BENCH=OFF ||
    fail "the project does not configure: $(tail -n 3 "$dir/reference.log")"
  listed_tests "$dir/reference" --needs-no-solr >"$dir/reference.txt"
  [ -s "$dir/reference.txt" ] || fail "the suite lists no test that needs no Solr"
  problems=$(tsan_run_problems "$ci_script" "$source" "$built" "$dir/reference.txt")
  [ -z "$problems" ] || fail "$problems"

  # A copy of the project whose test folder can be planted with a fault.
  mkdir -p "$dir/project"
  tar -C "$source" --exclude='./build*' --exclude=./.git --exclude=./solr/target -cf - . |
    tar -C "$dir/project" -xf -
  local lists=$dir/project/tests/CMakeLists.txt ci=$dir/project/scripts/$(basename "$ci_script")
  cp "$lists" "$dir/CMakeLists.txt"
  local tsan_configure='^(cmake -S \. -B build-tsan .*)$'
  local tsan_ctest='^(\(cd build-tsan && ctest )(.*)\)$'
  for planted in no_tests quoted_label not_tsan array repeat; do
    cp "$ci_script" "$ci"
    cp "$dir/CMakeLists.txt" "$lists"
    case $planted in
      no_tests) sed -Ei "s/$tsan_configure/\1 -DIDX_TESTS=OFF/" "$ci" ;;
      # A folder labelled as Solr's, which the run leaves out.
      quoted_label) sed -Ei 's/^(  foreach\(dir core fs search browse )exchange /\1/; s/^(  idx_test_dir\(solr )/  idx_test_dir(exchange idxlucene LABELS "solr")\n\1/' "$lists" ;;
      not_tsan) sed -Ei 's/^(  foreach\(dir core fs search browse )exchange /\1/; s/^(  idx_test_dir\(solr )/  if(NOT IDX_TSAN)\n    idx_test_dir(exchange idxlucene)\n  endif()\n\1/' "$lists" ;;
      array) sed -Ei "s/$tsan_ctest/tsan_tests=(-E 'CiWiring\\\\.')\n\1\2 \"\${tsan_tests[@]}\")/" "$ci" ;;
      repeat) sed -Ei "s/$tsan_ctest/\1\2 --repeat until-pass:3)/" "$ci" ;;
    esac
    ! { cmp -s "$ci_script" "$ci" && cmp -s "$dir/CMakeLists.txt" "$lists"; } ||
      fail "the check could not plant [$planted]"
    [ -n "$(tsan_run_problems "$ci" "$dir/project" "$built" "$dir/reference.txt")" ] ||
      fail "the check passes a CI script whose ThreadSanitizer run is [$planted]"
  done
}

case ${1:-} in
  run-twice) check_run_twice "$2" "$3" ;;
  tsan-run) check_tsan_run "$2" "$3" ;;
  *) fail "usage: ci_wiring_test.sh run-twice <loop script> <CI script>" \
          "| tsan-run <CI script> <build folder>" ;;
esac
echo "ok"
