#!/usr/bin/env bash
# The harness that holds every write back (with_slow_writes.sh) fails a
# script whose pipeline's writer outlives a reader that stopped early,
# whether or not the script takes the pipeline's status, and passes one
# that takes the output whole before it looks at it, keeping the
# command's own status:
#   slow_writes_test.sh <with_slow_writes.sh>
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

harness=$1
dir=$(mktemp -d) || {
  echo "slow_writes_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$dir"' EXIT

# Each case, its fields apart by @: a name, the script's body, the
# harness's status, and the text its standard error must hold (empty:
# nothing asked).
cases() {
  cat <<'CASES'
a reader that stops at its match, status taken@set -o pipefail; lines=$(seq 100); echo "$lines" | grep -qx 1@1@a writer outlived the reader of its pipe
a reader that stops at its first line, status not taken@lines=$(seq 100); echo "$lines" | head -n 1 >/dev/null; exit 0@1@a writer outlived the reader of its pipe
the output taken whole first@set -o pipefail; lines=$(seq 100); grep -qx 1 <<<"$lines"@0@
a reader that reads to the end@set -o pipefail; lines=$(seq 100); echo "$lines" | sed -n 1p >/dev/null@0@
the command's own failure@exit 3@3@
CASES
}

while IFS='@' read -r name body want shown; do
  printf '%s\n' "$body" >"$dir/script.sh"
  status=0
  bash "$harness" bash "$dir/script.sh" >/dev/null 2>"$dir/err" || status=$?
  [ "$status" -eq "$want" ] ||
    fail "$name: the harness exits $status, not $want: $(cat "$dir/err")"
  [ -z "$shown" ] || grep -qF -- "$shown" "$dir/err" ||
    fail "$name: the harness does not say [$shown]: $(cat "$dir/err")"
done < <(cases)
echo "ok"
