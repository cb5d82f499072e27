#!/usr/bin/env bash
# Runs the given Node test files side by side ($OMBRIX_TEST_JOBS at a time,
# the number of cores by default), each in a mount namespace of its own with
# an empty data directory (scripts/steps/isolated.sh): several tests compare the
# whole data directory before and after a call, so files must not share one.
# Prints each file's result as it ends (the whole report when it failed), then
# the totals; fails when any file failed. $OMBRIX_TEST_PRELOAD, when set, is
# preloaded into each node (the sanitizer runtime of scripts/steps/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

[ "$#" -gt 0 ] || { echo "usage: scripts/steps/node-tests.sh FILE..." >&2; exit 2; }
jobs=${OMBRIX_TEST_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_file() {
  local file=$1 log
  log="$work/$(basename "$file").log"
  local start=$SECONDS status=0
  local node=(node)
  [ -z "${OMBRIX_TEST_PRELOAD:-}" ] || node=(env "LD_PRELOAD=$OMBRIX_TEST_PRELOAD" node)
  env -u OMBRIX_ISOLATED ./scripts/steps/isolated.sh "${node[@]}" --test --test-reporter=tap "$file" \
    >"$log" 2>&1 || status=$?
  local pass fail
  pass=$(awk '/^# pass / { print $3 }' "$log")
  fail=$(awk '/^# fail / { print $3 }' "$log")
  # A file that runs no test proves nothing: it fails. (The runner counts
  # such a file as one passing test named by the file's own path.)
  if [ "$status" -eq 0 ] && grep -qxF "# Subtest: $(realpath "$file")" "$log"; then
    echo "$file ran no tests" >>"$log"
    status=1
  fi
  echo "${pass:-0} ${fail:-0} $status" >"$log.result"
  if [ "$status" -ne 0 ]; then
    cat "$log"
    echo "FAILED $file (exit $status, $((SECONDS - start)) s)"
  else
    echo "ok $file: ${pass:-0} passed ($((SECONDS - start)) s)"
  fi
  # Skipped tests by name, so that a skip is seen rather than counted.
  grep -E '^ *ok [0-9]+ - .* # SKIP' "$log" | sed -E 's/^ *ok [0-9]+ - /  skipped: /' || true
}
export -f run_file
export work

printf '%s\0' "$@" | xargs -0 -n 1 -P "$jobs" bash -c 'run_file "$1"' run_file || true

passed=0 failed=0 broken=0
for file in "$@"; do
  result="$work/$(basename "$file").log.result"
  if [ ! -f "$result" ]; then broken=1; continue; fi
  read -r pass fail status <"$result"
  passed=$((passed + pass))
  failed=$((failed + fail))
  [ "$status" -eq 0 ] || broken=1
done
echo "$passed passed, $failed failed"
[ "$broken" -eq 0 ] && [ "$failed" -eq 0 ]
