#!/usr/bin/env bash
# The harness that holds every write back (with_slow_writes.sh) fails a
# script whose pipeline's writer outlives a reader that stopped early,
# whether or not the script takes the pipeline's status, whatever program
# writes, and passes one that takes the output whole before it looks at
# it, keeping the command's own status; a pipeline that a program outside
# the project builds for itself (a shell script elsewhere on PATH, as a
# version manager's shim is) fails nothing, while one of ours that it runs
# for us still fails:
#   slow_writes_test.sh <with_slow_writes.sh>
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

harness=$1
dir=$(mktemp -d) || {
  echo "slow_writes_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$dir"' EXIT

# The harness runs with TMPDIR in the scratch folder, where each case's
# script is, a scratch copy of ours; `shim`, outside both the project and
# TMPDIR, first on PATH, breaks pipelines of its own (a writer that
# outlives `grep -q`, one that outlives `head`, one in a command
# substitution), then runs what it is given in its place; so does
# `sh_shim`, whose first line names /bin/sh itself, as Debian's mvn does.
mkdir "$dir/scratch" "$dir/outside"
for shell in "/usr/bin/env bash:shim" "/bin/sh:sh_shim"; do
  cat >"$dir/outside/${shell#*:}" <<SHIM
#!${shell%:*}
seq 100000 | grep -q 1
lines=\$(seq 100)
echo "\$lines" | head -n 1 >/dev/null
first=\$(seq 100000 | head -n 1)
exec "\$@"
SHIM
  chmod +x "$dir/outside/${shell#*:}"
done

# Each case, its fields apart by @: a name, the script's body, the
# harness's status, and the text its standard error must hold (empty:
# nothing asked). bash's echo writes a short variable's lines one write
# each (a long one's in one write): the thousand lines of the first two
# cases, each held back, give their reader a second and more to stop at
# its match, which a crowded machine may take to schedule it.
cases() {
  cat <<'CASES'
a reader that stops at its match, status taken@set -o pipefail; lines=$(seq 1000); echo "$lines" | grep -qx 1@1@a writer outlived the reader of its pipe
a reader that stops at its first line, status not taken@lines=$(seq 1000); echo "$lines" | head -n 1 >/dev/null; exit 0@1@a writer outlived the reader of its pipe
a writer that is another program@seq 100000 | grep -q 1; exit 0@1@<seq>
a writer named with the script it comes from@(lines=$(seq 1000); echo "$lines") | head -n 1 >/dev/null; exit 0@1@/scratch/script.sh]
a writer that another program starts@timeout 60 seq 100000 | grep -q 1; exit 0@1@a writer outlived the reader of its pipe
a pipeline of ours in bash -c text@bash -c 'seq 100000 | grep -q 1'; exit 0@1@<seq>
a pipeline of ours in a script run by a relative path@cd "$(dirname "$0")"; mkdir -p scripts; echo 'seq 100000 | grep -q 1' >scripts/x.sh; bash scripts/x.sh; exit 0@1@<seq>
the output taken whole first@set -o pipefail; lines=$(seq 100); grep -qx 1 <<<"$lines"@0@
a reader that reads to the end@set -o pipefail; lines=$(seq 100); echo "$lines" | sed -n 1p >/dev/null@0@
the command's own failure@exit 3@3@
an outside script's own pipelines@set -o pipefail; shim true@0@
an outside script run by its first line's /bin/sh@set -o pipefail; sh_shim true@0@
an outside script run by a shell given its path@set -o pipefail; bash "$(command -v shim)" true@0@
an outside script that runs a pipeline of ours in its place@shim bash -c 'seq 100000 | grep -q 1'; exit 0@1@<seq>
an outside /bin/sh script that runs a pipeline of ours in its place@sh_shim bash -c 'seq 100000 | grep -q 1'; exit 0@1@<seq>
an outside script's own pipelines in a pid namespace@unshare --pid --fork bash -c 'shim true; bash "$(command -v shim)" true'@0@
a pipeline of ours in a pid namespace@unshare --pid --fork bash -c 'seq 100000 | grep -q 1; shim bash -c "seq 100000 | grep -q 1"'; exit 0@1@<seq>
CASES
}

# The cases in a pid namespace need the right to make one: without it
# the check fails at once, saying what is missing.
source "$(dirname "$0")/namespace_right.sh"
namespaces_can_be_made "slow_writes_test.sh runs cases in a pid namespace of their own" --pid --fork ||
  exit 1
while IFS='@' read -r name body want shown; do
  printf '%s\n' "$body" >"$dir/scratch/script.sh"
  status=0
  TMPDIR="$dir/scratch" PATH="$dir/outside:$PATH" bash "$harness" bash "$dir/scratch/script.sh" \
      >/dev/null 2>"$dir/err" || status=$?
  [ "$status" -eq "$want" ] ||
    fail "$name: the harness exits $status, not $want: $(cat "$dir/err")"
  [ -z "$shown" ] || grep -qF -- "$shown" "$dir/err" ||
    fail "$name: the harness does not say [$shown]: $(cat "$dir/err")"
done < <(cases)
echo "ok"
