#!/usr/bin/env bash
# The end of scripts/test_all.sh stops the local Solr of each of its build
# folders' state folders that is there, and tries no other: a folder never
# made (a pattern of main-job folders that matched none, its name left as
# the pattern) gets no stop, whose refusal would tell of a Solr that "could
# not be stopped" where none ran. CI runs as CI runs it over stand-ins that
# record every command (ci_stand_ins.sh), every step passing; the
# launcher's stops are recorded, not run.
#   test_all_end_folders_test.sh <project folder>
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

source "$(dirname "$0")/ci_stand_ins.sh"
source=$(cd "${1:?usage: test_all_end_folders_test.sh <project folder>}" && pwd)
dir=$(mktemp -d) || {
  echo "test_all_end_folders_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$dir"' EXIT
ci_copy_project "$source" "$dir/project"

# The folders the run's end tried to stop, one a line, sorted.
stops_tried() {
  local line
  local -a words
  while IFS= read -r line; do
    eval "words=($line)"
    [ "${words[1]:-}" = bash ] && [ "${words[2]:-}" = scripts/solr_cluster.sh ] &&
      [ "${words[3]:-}" = stop ] || continue
    printf '%s\n' "${words[4]:-}"
  done <"$dir/record/calls" | sort
}

# The cases, one a line, fields apart by |: a name | the state folders
# there from the start, blank apart, relative to the project (the
# sanitizer build's folder goes with its build midway, so none is made
# there). Exactly those are stopped.
failures=0
while IFS='|' read -r name folders; do
  for folder in $folders; do mkdir -p "$dir/project/$folder"; done
  status=$(ci_run "$dir/project" "$dir/record" /nonexistent none recorded)
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $name: CI fails (exit status $status) with every step passing: $(tail -n 5 "$dir/record/out")"
    failures=$((failures + 1))
    continue
  fi
  tried=$(stops_tried)
  wanted=$(printf '%s\n' $folders | sed '/^$/d' | sort)
  if [ "$tried" != "$wanted" ]; then
    echo "FAILED: $name: the run's end tried to stop"$'\n'"${tried:-(none)}"$'\n'"where the folders there were"$'\n'"${wanted:-(none)}"
    failures=$((failures + 1))
  fi
done <<'CASES'
no state folder made|
the cluster's and a main-job Solr's folders|build/solr-cluster build/main-job-solr-2
CASES

[ "$failures" -eq 0 ] || fail "$failures problems"
echo "passed"
