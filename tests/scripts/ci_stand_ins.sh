# CI run as CI runs it (.ci/run, then the CI script), with its heavy
# commands replaced by stand-ins that record what they are asked to do;
# sourced by the checks of CI's own wiring. Each call of cmake, ctest and
# bash is a line of the record's `calls` (its folder and its words,
# shell-quoted), and:
#   cmake -S/-B       configures the folder for real (nothing is built), or,
#                     with CI_CONFIGURE=recorded, only makes it;
#   cmake --build F   builds nothing: it notes, in `builds`, the folder,
#                     whether it builds everything (1) or some targets (0)
#                     and whether every object it has configured is
#                     compiled with -fsanitize=thread (1) or not (0); the
#                     test programs of F stand in for themselves by those
#                     of the build folder CI_BUILT, and the counted
#                     programs a build of some targets names print a goal
#                     met, but for the first of them with CI_FAILING=counted;
#   ctest             runs no test; in a folder built with ThreadSanitizer
#                     it lists the tests its options choose (tsan-ctest.N:
#                     .args, .json, .err) and, with CI_FAILING=tsan, fails;
#   bash              runs the CI script and the counted goals' runner for
#                     real, and nothing else.

ci_stand_ins_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
ci_real_cmake=$(command -v cmake)
ci_real_ctest=$(command -v ctest)

# Writes the stand-ins into RECORD/bin.
ci_install_stand_ins() {
  local record=$1
  mkdir -p "$record/bin"
  cat >"$record/bin/cmake" <<TOOL
#!/bin/bash
source $(printf '%q' "$ci_stand_ins_lib")
ci_record_call cmake "\$@"
ci_cmake_stand_in $(printf '%q' "$ci_real_cmake") "\$@"
TOOL
  cat >"$record/bin/ctest" <<TOOL
#!/bin/bash
source $(printf '%q' "$ci_stand_ins_lib")
ci_record_call ctest "\$@"
ci_ctest_stand_in $(printf '%q' "$ci_real_ctest") "\$@"
TOOL
  cat >"$record/bin/bash" <<'TOOL'
#!/bin/bash
printf '%q ' "$PWD" bash "$@" >>"$CI_RECORD/calls"; echo >>"$CI_RECORD/calls"
case ${1:-} in
  scripts/test_all.sh | scripts/run_counted_goals.sh) exec /bin/bash "$@" ;;
esac
exit 0
TOOL
  chmod +x "$record/bin/cmake" "$record/bin/ctest" "$record/bin/bash"
}

ci_record_call() {
  printf '%q ' "$PWD" "$@" >>"$CI_RECORD/calls"
  echo >>"$CI_RECORD/calls"
}

# Whether every object FOLDER has configured (CMake's own checks aside) is
# compiled with -fsanitize=thread: the flags of the build itself.
ci_compiled_with_tsan() {
  local folder=$1 flags found=0
  while IFS= read -r flags; do
    found=1
    ! grep -E '^(C|CXX)_FLAGS = ' "$flags" | grep -vq -- '-fsanitize=thread' || return 1
  done < <(find "$folder" -name flags.make -not -path '*/CMakeFiles/_CMake*' 2>/dev/null)
  [ "$found" -eq 1 ]
}

ci_cmake_stand_in() {
  local real=$1
  shift
  if [ "${1:-}" != --build ]; then
    local i folder=""
    for ((i = 1; i <= $#; ++i)); do
      case ${!i} in
        -B) local j=$((i + 1)); folder=${!j} ;;
        -B?*) folder=${!i#-B} ;;
      esac
    done
    if [ "${CI_CONFIGURE:-real}" = recorded ]; then
      [ -z "$folder" ] || mkdir -p "$folder"
      exit 0
    fi
    # Test programs are listed when ctest runs, not when they are built.
    exec "$real" "$@" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
  fi
  local folder=$2 whole=1 tsan=0 word
  local -a targets=()
  shift 2
  for word in "$@"; do
    case $word in
      --target | -t) whole=0 ;;
      --target=*) whole=0; targets+=("${word#--target=}") ;;
      -*) ;;
      *) [ "$whole" -eq 1 ] || targets+=("$word") ;;
    esac
  done
  ! ci_compiled_with_tsan "$folder" || tsan=1
  echo "$(cd "$folder" && pwd) $whole $tsan" >>"$CI_RECORD/builds"
  ci_stand_in_test_programs "$folder" "$CI_BUILT"
  ci_stand_in_counted_programs "$folder" "${targets[@]}"
}

# The test programs of a configured FOLDER stand in for themselves by
# those the build folder BUILT holds (one BUILT lacks lists one test of its
# own name), so that ctest lists the suite's tests.
ci_stand_in_test_programs() {
  local folder=$1 built=$2 include program
  for include in "$folder"/tests/*_include.cmake; do
    [ -e "$include" ] || continue
    program=$(sed -n 's/^if(EXISTS "\(.*\)")$/\1/p' "$include" | head -n 1)
    [ -n "$program" ] || continue
    mkdir -p "$(dirname "$program")"
    if [ -x "$built/tests/$(basename "$program")" ]; then
      printf '#!/bin/bash\nexec %q "$@"\n' "$built/tests/$(basename "$program")" >"$program"
    else
      printf '#!/bin/bash\necho %q.\necho "  Runs"\n' "$(basename "$program")" >"$program"
    fi
    chmod +x "$program"
  done
}

# A counted program's stand-in prints its goal line, met, or NOT MET for
# the first one named when CI_FAILING=counted.
ci_stand_in_counted_programs() {
  local folder=$1 verdict=met name
  shift
  [ "${CI_FAILING:-}" != counted ] || verdict="NOT MET"
  mkdir -p "$folder/bench"
  for name in "$@"; do
    cat >"$folder/bench/$name" <<PROGRAM
#!/bin/bash
echo "goal instructions/item: $name vs its anchor    1k    1k   1.000  instructions_per_item; goal <= 1.050, margin +4.8%: $verdict"
PROGRAM
    chmod +x "$folder/bench/$name"
    verdict=met
  done
}

ci_ctest_stand_in() {
  local real=$1 folder=$PWD i
  shift
  local -a words=("$@")
  for ((i = 0; i < ${#words[@]}; ++i)); do
    [ "${words[i]}" != --test-dir ] || folder=${words[i + 1]}
  done
  ci_compiled_with_tsan "$folder" || exit 0
  local n
  n=$(find "$CI_RECORD" -maxdepth 1 -name 'tsan-ctest.*.args' | wc -l)
  printf '%q ' "$@" >"$CI_RECORD/tsan-ctest.$n.args"
  (cd "$folder" && pwd >"$CI_RECORD/tsan-ctest.$n.folder" &&
     "$real" --show-only=json-v1 "$@" >"$CI_RECORD/tsan-ctest.$n.json" 2>"$CI_RECORD/tsan-ctest.$n.err")
  [ "${CI_FAILING:-}" != tsan ] || exit 8
  exit 0
}

# Runs CI (.ci/run) from PROJECT, a copy of the project that its run may
# write into, recording into RECORD (emptied first), with FAILING (none,
# tsan or counted) and CONFIGURE (real or recorded); the test programs
# come from the build folder BUILT. Prints the exit status; the output is
# RECORD/out. The build folders the run leaves are removed.
ci_run() {
  local project=$1 record=$2 built=$3 failing=$4 configure=$5 status=0
  rm -rf "$record"
  mkdir -p "$record"
  ci_install_stand_ins "$record"
  : >"$record/calls"
  : >"$record/builds"
  (cd "$project" && PATH="$record/bin:$PATH" CI_RECORD="$record" CI_BUILT="$built" \
     CI_FAILING="$failing" CI_CONFIGURE="$configure" /bin/bash .ci/run >"$record/out" 2>&1) ||
    status=$?
  rm -rf "$project"/build*
  echo "$status"
}

# A copy of the project folder SOURCE in DEST, without its build folders.
ci_copy_project() {
  mkdir -p "$2"
  tar -C "$1" --exclude='./build*' --exclude=./.git --exclude=./solr/target -cf - . |
    tar -C "$2" -xf -
}

# Prints the CI script SCRIPT with the failure of its line that LINE (an
# extended regular expression) matches let through in one way: `set_e_off`,
# `set +e` around the line; `trap_exit`, `trap 'exit 0' ERR` after the
# script's `set -euo pipefail`; `function_or_true`, the line in a function
# called with `|| true`.
ci_let_failure_through() {
  local kind=$1 line=$2 script=$3
  case $kind in
    set_e_off) sed -E "s/$line/set +e\n&\nset -e/" "$script" ;;
    trap_exit) sed -E "s/^set -euo pipefail$/&\ntrap 'exit 0' ERR/" "$script" ;;
    function_or_true) sed -E "s/$line/let_through() {\n&\n}\nlet_through || true/" "$script" ;;
  esac
}
