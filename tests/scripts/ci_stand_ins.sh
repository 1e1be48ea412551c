# CI run as CI runs it (.ci/run, then the CI script), with its heavy
# commands replaced by stand-ins that record what they are asked to do;
# sourced by the checks of CI's own wiring. Each call of cmake, ctest,
# valgrind and bash is a line of the record's `calls` (its folder and its
# words, shell-quoted). Each stand-in that does a step's work is that step
# (see ci_step and the table ci_steps): it notes its key in `steps`, and
# the run whose CI_FAILING is that key makes it fail. Folders in keys are
# the build folders, relative to the project.
#   cmake -S/-B       configures the folder for real (nothing is built), or,
#                     with CI_CONFIGURE=recorded, only makes it;
#   cmake --build F   (step `cmake --build F`) builds nothing: it notes, in
#                     `builds`, the folder, whether it builds everything (1)
#                     or some targets (0) and whether every object it has
#                     configured is compiled with -fsanitize=thread (1) or
#                     not (0); the test programs of F stand in for
#                     themselves (step `test program F` when run twice), and
#                     so do the counted programs (`counted program F`) and
#                     the fuzz targets (`fuzz target F`) it names, also
#                     when the build fails;
#   ctest             (step `ctest F`) runs no test: it lists the tests its
#                     options choose there (ctest.N: .args, its words; .key,
#                     the folder's key; .folder, its path; .tsan, 1 when
#                     every object of the folder is compiled with
#                     -fsanitize=thread; .skip_solr, IDX_SKIP_SOLR as the
#                     run sees it; .json and .err, ctest's listing);
#   valgrind          measures nothing: it runs the program it is given;
#   bash              runs CI's own scripts for real (the CI script, the
#                     counted goals' runner, the loop that runs the test
#                     programs twice, the fuzzing) and stands in for any
#                     other (step `bash SCRIPT`).

# This file and the real tools, found where the file is first sourced;
# the stand-ins are told them, as their PATH finds themselves, and so
# start no process to find them (a CI run starts some fifty stand-ins).
[ -n "${ci_stand_ins_lib:-}" ] ||
  ci_stand_ins_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
[ -n "${ci_real_cmake:-}" ] || ci_real_cmake=$(command -v cmake)
[ -n "${ci_real_ctest:-}" ] || ci_real_ctest=$(command -v ctest)

# CI's steps, one a line: a name, the key of the stand-in that fails it
# (see ci_step) and the CI script's line that runs it (an extended regular
# expression, `/` escaped).
ci_steps() {
  cat <<'STEPS'
install_deps|bash scripts/install_deps.sh|^bash scripts\/install_deps\.sh$
suite|ctest build|^\(cd build && ctest .*\)$
twice|test program build|^bash scripts\/run_programs_twice\.sh build\/tests$
bench_build|cmake --build build-bench|^cmake --build build-bench .*$
counted|counted program build-bench|^bash scripts\/run_counted_goals\.sh build-bench$
asan|ctest build-asan|^\(cd build-asan && ctest .*\)$
tsan|ctest build-tsan|^\(cd build-tsan && ctest .*\)$
fuzz|fuzz target build-fuzz|^bash scripts\/run_fuzzers\.sh$
STEPS
}
ci_step_names() { ci_steps | cut -d'|' -f1; }
ci_step_key() { ci_steps | awk -F'|' -v step="$1" '$1 == step { print $2 }'; }
ci_step_line() { ci_steps | awk -F'|' -v step="$1" '$1 == step { print $3 }'; }

# Notes that CI ran the step of KEY; fails when the run makes it fail
# (CI_FAILING), noting that too (`failed`). It fails its first run only, as
# a test that fails now and then: CI that runs a failed step again (ctest
# --rerun-failed) would pass.
ci_step() {
  echo "$1" >>"$CI_RECORD/steps"
  [ "${CI_FAILING:-}" = "$1" ] || return 0
  ! grep -qxF -- "$1" "$CI_RECORD/failed" || return 0
  echo "$1" >>"$CI_RECORD/failed"
  return 1
}

# FOLDER relative to the project CI runs in.
ci_folder_key() {
  realpath -m --relative-to="${CI_PROJECT:-/}" "$1"
}

# Writes the stand-ins into RECORD/bin.
ci_install_stand_ins() {
  local record=$1 tool
  mkdir -p "$record/bin"
  for tool in cmake ctest valgrind bash; do
    cat >"$record/bin/$tool" <<TOOL
#!/bin/bash
$(ci_known_tools)
source $(printf '%q' "$ci_stand_ins_lib")
ci_record_call $tool "\$@"
ci_${tool}_stand_in "\$@"
TOOL
    chmod +x "$record/bin/$tool"
  done
}

# The line that tells a stand-in this file and the real tools.
ci_known_tools() {
  printf 'ci_stand_ins_lib=%q ci_real_cmake=%q ci_real_ctest=%q\n' \
         "$ci_stand_ins_lib" "$ci_real_cmake" "$ci_real_ctest"
}

ci_record_call() {
  printf '%q ' "$PWD" "$@" >>"$CI_RECORD/calls"
  echo >>"$CI_RECORD/calls"
}

ci_valgrind_stand_in() {
  while [ "${1:-}" != "${1#-}" ]; do shift; done
  exec "$@"
}

ci_bash_stand_in() {
  case ${1:-} in
    scripts/test_all.sh | scripts/run_counted_goals.sh | scripts/run_programs_twice.sh | \
    scripts/run_fuzzers.sh) exec /bin/bash "$@" ;;
  esac
  ci_step "bash ${1:-}" || exit 1
}

# Whether every object FOLDER has configured (CMake's own checks aside) is
# compiled with -fsanitize=thread: the flags of the build itself. The
# listing is taken whole before any flags are read: find may still be
# writing it when a bare object is found.
ci_compiled_with_tsan() {
  local -a flags
  mapfile -t flags < <(find "$1" -name flags.make -not -path '*/CMakeFiles/_CMake*' 2>/dev/null)
  [ "${#flags[@]}" -gt 0 ] &&
    ! awk '/^(C|CXX)_FLAGS = / && !/-fsanitize=thread/ { bare = 1; exit } END { exit !bare }' "${flags[@]}"
}

ci_cmake_stand_in() {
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
    ci_configure "$folder" "$@"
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
  [ "$whole" -eq 0 ] || ci_stand_in_test_programs "$folder" "$CI_BUILT"
  ci_stand_in_targets "$folder" "${targets[@]}"
  # A failing build leaves its programs behind all the same, as one that
  # fails on a later target does, or an earlier run's: its failure alone
  # must fail CI.
  ci_step "cmake --build $(ci_folder_key "$folder")" || exit 2
}

# Configures FOLDER for real as cmake's words ask, the test programs to be
# listed when ctest runs, not when they are built. A check runs CI many
# times over one copy of the project, and each run asks for the same
# configures again: with CI_CONFIGURED (a folder of the check's own), a
# configure of a folder not yet there is kept there the first time, with
# what cmake said, and given again as a copy when the same words ask for
# it in the same folder of a project whose files are the same (a copy is
# one process; a configure is thousands, each slow under the slow-writes
# harness). The project's files are weighed by their contents, but for
# those of scripts/, where the checks plant their slips in CI's scripts:
# a configure reads none of them, and one whose inputs, as cmake lists
# them, hold one is not kept. A folder not yet configured may be there
# already, empty: CI makes each folder it builds into to lock it.
ci_configure() {
  local folder=$1 key status=0 kept
  shift
  local -a words=("$@" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST)
  if [ -z "${CI_CONFIGURED:-}" ] || [ -z "$folder" ] || [ -z "${CI_PROJECT:-}" ] ||
     ! ci_empty_or_absent "$folder"; then
    exec "$ci_real_cmake" "${words[@]}"
  fi
  key=$(ci_configure_key "$folder" "${words[@]}")
  kept=$CI_CONFIGURED/$key
  if [ -d "$kept" ]; then
    mkdir -p "$folder"
    cp -a "$kept/folder/." "$folder"
    cat "$kept/out"
    cat "$kept/err" >&2
    exit 0
  fi
  mkdir -p "$CI_CONFIGURED"
  rm -rf "$kept.new"
  mkdir "$kept.new"
  "$ci_real_cmake" "${words[@]}" >"$kept.new/out" 2>"$kept.new/err" || status=$?
  cat "$kept.new/out"
  cat "$kept.new/err" >&2
  if [ "$status" -eq 0 ] && ! grep -qF -e "\"$CI_PROJECT/scripts/" -e "\"$PWD/scripts/" \
                                 "$folder/CMakeFiles/Makefile.cmake"; then
    cp -a "$folder" "$kept.new/folder" && mv "$kept.new" "$kept"
  fi
  rm -rf "$kept.new"
  exit "$status"
}

# Whether FOLDER is an empty folder or not there at all.
ci_empty_or_absent() {
  if [ -d "$1" ] && [ ! -L "$1" ]; then
    [ -z "$(find "$1" -mindepth 1 -maxdepth 1 -print -quit)" ]
  else
    [ ! -e "$1" ] && [ ! -L "$1" ]
  fi
}

# What decides a configure's folder (see ci_configure): the folder it
# makes, its WORDS, the folder it runs from and the contents of the
# project's files but its build folders and scripts/; a checksum of them.
ci_configure_key() {
  {
    printf '%q ' "$PWD" "$@"
    echo
    (cd "$CI_PROJECT" &&
       find . \( -path './build*' -o -path ./scripts \) -prune -o -type f -print0 |
       sort -z | xargs -0 md5sum)
  } | md5sum | cut -d' ' -f1
}

# The test programs of a FOLDER built whole stand in for themselves (see
# ci_test_program_stand_in): those its configuration names, which list
# their tests as those of the build folder BUILT do, or, when it was not
# configured for real, one of its own. A CI run writes some sixty of them:
# each is written without a process of its own.
ci_stand_in_test_programs() {
  local folder=$1 built=$2 include line key program
  local -a programs=()
  for include in "$folder"/tests/*_include.cmake; do
    [ -e "$include" ] || continue
    while IFS= read -r line; do
      [[ $line =~ ^if\(EXISTS\ \"(.*)\"\)$ ]] || continue
      programs+=("${BASH_REMATCH[1]}")
      break
    done <"$include"
  done
  [ "${#programs[@]}" -gt 0 ] || programs=("$folder/tests/test_stand_in")
  key=$(ci_folder_key "$folder")
  mkdir -p "${programs[@]%/*}"
  for program in "${programs[@]}"; do
    ci_stand_in_program "$program" ci_test_program_stand_in "$built/tests/${program##*/}" "$key"
  done
  chmod +x "${programs[@]}"
}

# Writes the program PATH, which runs FUNCTION of this file with ARGS and
# its own arguments (the caller makes it executable).
ci_stand_in_program() {
  local path=$1
  shift
  {
    echo '#!/bin/bash'
    ci_known_tools
    printf 'source %q\n' "$ci_stand_ins_lib"
    printf '%q ' "$@"
    echo '"$@"'
  } >"$path"
}

# A test program: lists its tests as the program BUILT does (one BUILT
# lacks lists one test of its own name); run twice in one process it is
# step `test program FOLDER`, and reports a failing test when that fails.
ci_test_program_stand_in() {
  local built=$1 folder=$2 arg
  shift 2
  for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] || continue
    # A listing runs no test, so it leaves out the leak check that a
    # sanitized folder's ctest sets again for its programs: LeakSanitizer
    # cannot stop the world under the slow-writes harness's ptrace, and a
    # program that dies of it lists nothing.
    [ ! -x "$built" ] || ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "$built" "$@"
    printf '%s.\n  Runs\n' "$(basename "$0")"
    exit 0
  done
  for arg in "$@"; do
    [ "$arg" = --gtest_repeat=2 ] || continue
    ci_step "test program $folder" && exit 0
    echo "[  FAILED  ] $(basename "$0").Runs"
    exit 1
  done
}

# The programs a build of some targets of FOLDER names stand in for
# themselves where their sources say: a counted benchmark (bench/) prints
# its goal, met, or NOT MET when step `counted program FOLDER` fails; a
# fuzz target (fuzz/) finds nothing, or reports an error when step `fuzz
# target FOLDER` fails.
ci_stand_in_targets() {
  local folder=$1 name key i
  local -a programs=() roles=()
  shift
  for name in "$@"; do
    if [ -e "$CI_PROJECT/bench/$name.cpp" ]; then
      programs+=("$folder/bench/$name")
      roles+=("ci_counted_program_stand_in $name")
    elif [ -e "$CI_PROJECT/fuzz/$name.cpp" ]; then
      programs+=("$folder/fuzz/$name")
      roles+=(ci_fuzz_target_stand_in)
    fi
  done
  [ "${#programs[@]}" -gt 0 ] || return 0
  key=$(ci_folder_key "$folder")
  mkdir -p "${programs[@]%/*}"
  for ((i = 0; i < ${#programs[@]}; ++i)); do
    # shellcheck disable=SC2086
    ci_stand_in_program "${programs[i]}" ${roles[i]} "$key"
  done
  chmod +x "${programs[@]}"
}

ci_counted_program_stand_in() {
  local name=$1 verdict=met
  ci_step "counted program $2" || verdict="NOT MET"
  echo "goal instructions/item: $name vs its anchor    1k    1k   1.000  instructions_per_item; goal <= 1.050, margin +4.8%: $verdict"
}

# A fuzz target: fails as step `fuzz target FOLDER`, with a report and the
# input that caused it (written where -artifact_prefix says); or,
# when CI_FUZZ_FAILING names targets (one a word), fails when it is one of
# them in the way CI_FUZZ_HOW says: `report`, a finding reported; `killed`,
# killed by SIGKILL before any report, as the kernel's OOM killer kills;
# `unrecorded`, killed with the shell that runs it, which so records no
# status for it (as a full disk keeps none).
ci_fuzz_target_stand_in() {
  if [ -n "${CI_FUZZ_FAILING:-}" ]; then
    [[ " $CI_FUZZ_FAILING " == *" $(basename "$0") "* ]] || exit 0
  else
    ci_step "fuzz target $1" && exit 0
  fi
  echo "#2	INITED cov: 1 ft: 1 corp: 1/1b exec/s: 0 rss: 30Mb"
  case ${CI_FUZZ_HOW:-report} in
    killed) kill -KILL $$ ;;
    unrecorded) kill -KILL "$PPID" $$ ;;
  esac
  echo "==1== ERROR: a finding of the stand-in"
  local arg
  for arg in "$@"; do
    case $arg in -artifact_prefix=*) echo "the input" >"${arg#-artifact_prefix=}crash-stand-in" ;; esac
  done
  exit 1
}

ci_ctest_stand_in() {
  local folder=$PWD i n
  local -a words=("$@")
  for ((i = 0; i < ${#words[@]}; ++i)); do
    [ "${words[i]}" != --test-dir ] || folder=${words[i + 1]}
  done
  n=$(find "$CI_RECORD" -maxdepth 1 -name 'ctest.*.args' | wc -l)
  printf '%q ' "$@" >"$CI_RECORD/ctest.$n.args"
  ci_folder_key "$folder" >"$CI_RECORD/ctest.$n.key"
  # What of the run's environment decides which tests do their work: the
  # tests against Solr skip with IDX_SKIP_SOLR=1.
  printf '%s\n' "${IDX_SKIP_SOLR-}" >"$CI_RECORD/ctest.$n.skip_solr"
  if ci_compiled_with_tsan "$folder"; then echo 1; else echo 0; fi >"$CI_RECORD/ctest.$n.tsan"
  (cd "$folder" && pwd >"$CI_RECORD/ctest.$n.folder" &&
     "$ci_real_ctest" --show-only=json-v1 "$@" >"$CI_RECORD/ctest.$n.json" 2>"$CI_RECORD/ctest.$n.err")
  ci_step "ctest $(ci_folder_key "$folder")" || exit 8
  exit 0
}

# Makes RECORD afresh, with the stand-ins in RECORD/bin.
ci_new_record() {
  local record=$1
  rm -rf "${record:?}"
  mkdir -p "$record"
  ci_install_stand_ins "$record"
  : >"$record/calls"
  : >"$record/builds"
  : >"$record/steps"
  : >"$record/failed"
}

# Runs CI (.ci/run) from PROJECT, a copy of the project that its run may
# write into, recording into RECORD (emptied first), with the step FAILING
# (a name of ci_steps, or none) failing and CONFIGURE (real or recorded);
# the test programs list their tests as those of the build folder BUILT do.
# Prints the exit status; the output is RECORD/out. The build folders the
# run leaves are removed.
ci_run() {
  local project=$1 record=$2 built=$3 failing=$4 configure=$5 status=0 key=""
  if [ "$failing" != none ]; then
    key=$(ci_step_key "$failing")
    [ -n "$key" ] || { echo "no step of CI is named $failing" >&2; return 1; }
  fi
  ci_new_record "$record"
  # IDX_SKIP_SOLR of the check's own caller is not CI's: CI runs with
  # what CI itself sets. The counted runs of stand-ins take their CPUs'
  # locks in the record, not beside the machine's real counted runs, which
  # would hold them.
  (cd "$project" && unset IDX_SKIP_SOLR && PATH="$record/bin:$PATH" CI_RECORD="$record" \
     CI_BUILT="$built" CI_PROJECT="$(pwd -P)" CI_FAILING="$key" CI_CONFIGURE="$configure" \
     CI_CONFIGURED="$record.configured" \
     IDX_BENCH_CPU_LOCKS="$record/cpu-locks" /bin/bash .ci/run >"$record/out" 2>&1) ||
    status=$?
  rm -rf "${project:?}"/build*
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
# called with `|| true`; `or_true`, the line followed by `|| true`;
# `deleted`, the line left out; `again`, the line run again when it fails
# (a ctest run as `ctest --rerun-failed`, any other line as it is).
ci_let_failure_through() {
  local kind=$1 line=$2 script=$3
  case $kind in
    set_e_off) sed -E "s/$line/set +e\n&\nset -e/" "$script" ;;
    trap_exit) sed -E "s/^set -euo pipefail$/&\ntrap 'exit 0' ERR/" "$script" ;;
    function_or_true) sed -E "s/$line/let_through() {\n&\n}\nlet_through || true/" "$script" ;;
    or_true) sed -E "s/$line/& || true/" "$script" ;;
    deleted) sed -E "/$line/d" "$script" ;;
    again) sed -E "/$line/ { s/^(\(cd [^ ]+ && ctest .*)\)$/\1 || ctest --rerun-failed --output-on-failure)/; t
                              s/.*/& || &/ }" "$script" ;;
  esac
}
