#!/usr/bin/env bash
# A counted benchmark run is held on one CPU that its caller may use,
# whichever CPUs those are:
#   bench_one_cpu_test.sh <bench_goals.sh>
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

goals=$1
command -v taskset >/dev/null || fail "taskset is not installed"
mine=$(taskset -cp $$)
mine=${mine##*: }
last=${mine##*[,-]}
# The sets a caller may be given: all this test may use, and the last of
# them alone (which no longer starts at CPU 0).
for allowed in "$mine" "$last"; do
  got=$(taskset -c "$allowed" bash -c 'source "$1"; bench_on_one_cpu bash -c "taskset -cp \$BASHPID"' \
          _ "$goals")
  got=${got##*: }
  [ "$got" = "$last" ] ||
    fail "given CPUs $allowed, a counted run is held on [$got], not on CPU $last, the last of them"
done
echo "ok"
