#!/usr/bin/env bash
# What the scripts' settings (scripts/lib/settings.sh) make of a value,
# read as each command reads them at its start: a number in base ten (a
# leading zero makes no octal number of it, nor an error of bash's), up to
# 999999999 and no further, and an empty value taken as an unset one, the
# setting's default. (That each command refuses what it cannot take,
# installing and starting nothing, the commands' own check shows:
# scripts.ABadSettingIsRefusedBeforeAnythingStarts.)
#   settings_test.sh <scripts/lib/settings.sh>
set -euo pipefail

settings=$(cd "$(dirname "${1:?usage: settings_test.sh <scripts/lib/settings.sh>}")" && pwd)/$(basename "$1")
said=$(mktemp) || {
  echo "settings_test.sh: no temporary file can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -f "$said"' EXIT

# The cases, one a line, fields apart by |: the function a command calls |
# the setting, `=VALUE` or `unset` | the variable it sets | what it holds
# then (`none`: empty), or `refused` (exit status 2, naming the setting
# and the value, and setting nothing).
cases() {
  cat <<'CASES'
fuzz_settings|FUZZ_SECONDS=010|seconds|10
fuzz_settings|FUZZ_SECONDS=08|seconds|8
fuzz_settings|FUZZ_SECONDS=09|seconds|9
fuzz_settings|FUZZ_SECONDS=00000000000000000007|seconds|7
fuzz_settings|FUZZ_SECONDS=999999999|seconds|999999999
fuzz_settings|FUZZ_SECONDS=1000000000|seconds|refused
fuzz_settings|FUZZ_SECONDS=0999999999|seconds|999999999
fuzz_settings|FUZZ_SECONDS=01000000000|seconds|refused
fuzz_settings|FUZZ_SECONDS=|seconds|20
fuzz_settings|FUZZ_SECONDS unset|seconds|20
solr_settings|SOLR_START_TIMEOUT=|start_timeout|240
solr_settings|SOLR_START_TIMEOUT=0|start_timeout|0
solr_settings|SOLR_STOP_TIMEOUT=|stop_timeout|30
solr_settings|SOLR_STOP_TIMEOUT=010|stop_timeout|10
solr_settings|SOLR_WATCH_PID=|watch_pid|none
solr_settings|SOLR_WATCH_PID=08|watch_pid|8
bench_settings|BENCH_REPETITIONS=|repetitions|5
bench_settings|BENCH_REPETITIONS=010|repetitions|10
main_job_settings|KEEP_SOLR=|keep_solr|0
main_job_settings|KEEP_SOLR=1|keep_solr|1
test_all_settings|FUZZ_SECONDS=08|seconds|8
test_all_settings|SOLR_STOP_TIMEOUT=1000000000|stop_timeout|refused
CASES
}

failures=0
while IFS='|' read -r function setting variable want; do
  name="$function, $setting"
  environment=()
  [[ $setting == *" unset" ]] || environment=("$setting")
  status=0
  # As a script under `set -u` reads them, with none of the test's
  # environment.
  out=$(env -i PATH="$PATH" "${environment[@]}" bash -c \
          'set -u; source "$1"; "$2"; printf "[%s]" "${!3-unset}"' settings_test "$settings" \
          "$function" "$variable" 2>"$said") || status=$?
  err=$(cat "$said")
  case $want in
    refused)
      if [ "$status" -ne 2 ] || [[ $err != *"${setting%%=*}=[${setting#*=}]"* ]] || [ -n "$out" ]; then
        echo "FAILED: $name: not refused (exit status $status, it holds $out; $err)"
        failures=$((failures + 1))
      fi
      ;;
    *)
      [ "$want" != none ] || want=""
      if [ "$status" -ne 0 ] || [ "$out" != "[$want]" ]; then
        echo "FAILED: $name: exit status $status, it holds $out, not [$want]${err:+; $err}"
        failures=$((failures + 1))
      fi
      ;;
  esac
done < <(cases)

[ "$failures" -eq 0 ] || { echo "$failures problems" >&2; exit 1; }
echo "passed"
