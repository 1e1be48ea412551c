#!/usr/bin/env bash
# How scripts/solr_cluster.sh start behaves when it cannot or need not start
# Solr: without Java it fails and says why, and it skips only when
# IDX_SKIP_SOLR=1 asks for it. Java is hidden by a PATH that holds every
# program of the usual directories except it.
#
#   solr_cluster_start_test.sh SCRIPT
set -uo pipefail
script=$1
work=$(mktemp -d) || {
  echo "solr_cluster_start_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
for dir in /usr/local/bin /usr/bin /bin; do
  for program in "$dir"/*; do
    name=$(basename "$program")
    [ "$name" = java ] || [ -e "$work/bin/$name" ] || ln -s "$program" "$work/bin/$name"
  done
done

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs `start` with the given environment settings; leaves its exit status,
# standard output, standard error and ready file in status, out, err, ready.
run_start() {
  local state="$work/state-$1"
  shift
  status=0
  env -i HOME="$HOME" "$@" bash "$script" start "$state" --collection x:fsindex:1 \
      >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  ready=$(cat "$state/ready" 2>/dev/null || true)
  bash "$script" stop "$state"
}

# Without Java and without the setting: a failure that names the cause and
# the way to skip, also where the tests read the cluster's state.
run_start no-java PATH="$work/bin"
[ "$status" -ne 0 ] || fail "without Java start exits 0 (output: $out)"
case "$err" in
  *"java is not on the PATH"*IDX_SKIP_SOLR=1*) ;;
  *) fail "without Java the message does not say why and how to skip: '$err'" ;;
esac
case "$ready" in
  skip:*) fail "without Java the ready file asks the tests to skip: '$ready'" ;;
  "") fail "without Java the ready file is empty" ;;
esac

# The setting asks for the skip, with or without Java.
for path in "$work/bin" "$PATH"; do
  run_start skip PATH="$path" IDX_SKIP_SOLR=1
  [ "$status" -eq 0 ] || fail "IDX_SKIP_SOLR=1 with PATH=$path: exit status $status ($err)"
  case "$out" in skip:*) ;; *) fail "IDX_SKIP_SOLR=1 with PATH=$path prints '$out'" ;; esac
  [ "$ready" = "$out" ] || fail "IDX_SKIP_SOLR=1: the ready file holds '$ready'"
done

# Any other value is no request to skip.
run_start other-value PATH="$work/bin" IDX_SKIP_SOLR=yes
[ "$status" -ne 0 ] || fail "IDX_SKIP_SOLR=yes without Java: start exits 0"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
