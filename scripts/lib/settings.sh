# The settings our scripts take from the environment (sourced): numbers (a
# time in seconds, a count of repetitions, a pid) and KEEP_SOLR. Each
# command reads at its start every setting that it or any of its steps
# takes (its function below), before it installs, builds, starts or
# signals anything, so that a value it cannot take stops it there (exit
# status 2), naming the setting and the value, within a second: never an
# hour into a run, when the step that takes it comes, and never as an
# error of bash's midway ("unbound variable", "value too great for base"),
# as 0, or as a wait that is skipped.
#
# A value is digits alone, read in base ten (a leading zero makes no
# octal number of it), at most 999999999: no sign, no blank, no fraction,
# no exponent, and far from what bash's arithmetic can hold. Unset or
# empty, the setting takes its default.

# Sets the variable VAR to the setting NAME's value, or to DEFAULT when it
# is unset or empty (an empty DEFAULT: none), as a number from LEAST up;
# WHAT, what the number is, goes into the refusal.
#
#   number_setting stop_timeout SOLR_STOP_TIMEOUT 30 0 "of seconds"
number_setting() {
  local var=$1 name=$2 default=$3 least=$4 what=$5 value
  value=${!name:-$default}
  if [ -n "$value" ]; then
    if [[ ! $value =~ ^[0-9]{1,20}$ ]] || [[ ${value#"${value%%[1-9]*}"} =~ ^[0-9]{10} ]] ||
       [ $((10#$value)) -lt "$least" ]; then
      echo "$(basename "$0"): $name=[${value//[^[:print:]]/?}] is not a whole number $what" \
           "from $least to 999999999: nothing done" >&2
      exit 2
    fi
    value=$((10#$value))
  fi
  printf -v "$var" '%s' "$value"
}

# KEEP_SOLR: 1 keeps the main job's local Solr at its end, 0 stops it (the
# default); sets keep_solr.
keep_solr_setting() {
  case ${KEEP_SOLR:-0} in
    0 | 1) keep_solr=${KEEP_SOLR:-0} ;;
    *)
      echo "$(basename "$0"): KEEP_SOLR=[${KEEP_SOLR//[^[:print:]]/?}] is neither 1" \
           "(keep the local Solr) nor 0: nothing done" >&2
      exit 2
      ;;
  esac
}

# The settings of each command, its steps' included.
# scripts/solr_cluster.sh, whatever it is asked to do, and
# scripts/install_deps.sh, whose last step builds the launcher through it.
solr_settings() {
  number_setting start_timeout SOLR_START_TIMEOUT 240 0 "of seconds"
  number_setting stop_timeout SOLR_STOP_TIMEOUT 30 0 "of seconds"
  number_setting watch_pid SOLR_WATCH_PID "" 1 "(a pid)"
}
# scripts/run_fuzzers.sh; a second at least: libFuzzer takes a time limit
# of 0 for none at all.
fuzz_settings() { number_setting seconds FUZZ_SECONDS 20 1 "of seconds"; }
# scripts/run_benchmarks.sh.
bench_settings() { number_setting repetitions BENCH_REPETITIONS 5 1 "of repetitions"; }
# scripts/run_main_job.sh: its own, and the local Solr's it starts.
main_job_settings() {
  keep_solr_setting
  solr_settings
}
# scripts/test_all.sh (and CI, which runs it): its steps install through
# scripts/install_deps.sh, start and stop local Solrs, run the main job
# from its tests (which hand it the environment they were given) and fuzz.
test_all_settings() {
  main_job_settings
  fuzz_settings
}
