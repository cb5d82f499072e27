#!/usr/bin/env bash
# Builds the unit tests and the module with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, runs the unit tests, then runs
# the Node tests once against the sanitized module. Fails on any test failure
# and on any sanitizer report, also one from a child process that a test
# spawned and whose output it does not show.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The Node tests must run in an isolated data directory.
if [ -z "${OMBRIX_ISOLATED:-}" ]; then
  exec ./scripts/steps/isolated.sh "$0" "$@"
fi

build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_SANITIZE=ON \
  -DOMBRIX_BUILD_MODULE=ON -DOMBRIX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
reports="$work/reports"
mkdir "$reports"

# Every sanitized process writes its reports to $reports/<kind>.<pid>.
common="halt_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"

# Fails when a report file appeared or the output holds a report.
check_quiet() {
  local found=0
  if compgen -G "$reports/*" >/dev/null; then
    cat "$reports"/* >&2
    found=1
  fi
  if grep -E -n 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Undefined)' "$1" >&2; then
    found=1
  fi
  if [ "$found" -ne 0 ]; then
    echo "sanitize.sh: sanitizer report in $2 (see above)" >&2
    exit 1
  fi
}

echo "-- unit tests (sanitized)"
status=0
ASAN_OPTIONS="$common:detect_leaks=1:detect_stack_use_after_return=1" \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" >"$work/ctest.log" 2>&1 || status=$?
grep -E 'tests passed|tests failed' "$work/ctest.log" || true
check_quiet "$work/ctest.log" "the unit tests"
if [ "$status" -ne 0 ]; then
  cat "$work/ctest.log" >&2
  exit "$status"
fi

echo "-- Node tests (sanitized module)"
# node itself is not instrumented: the ASan runtime has to be loaded before
# anything else (the UBSan runtime is an ordinary dependency of the module).
# node keeps allocations until exit on purpose, so leak detection stays off;
# node's own SIGSEGV handling (WebAssembly bounds traps) works beside ASan's.
# Child processes that the tests spawn inherit all of this. The run is
# bounded. The memory tests stay out: they scan every readable mapping of a
# child, which under ASan includes terabytes of shadow memory, and ASan's
# quarantine changes what freed memory holds anyway. So do the long sync runs
# (sync-passphrase.test.js): minutes of the calls that sync.test.js makes
# here too.
# The files run side by side, one per core, the slow ones first.
slow=(tests/js/faults.test.js tests/js/write-steps.test.js tests/js/writers.test.js)
node_tests=("${slow[@]}")
for file in tests/js/*.test.js; do
  case "$file" in
    tests/js/memory.test.js | tests/js/vault-memory.test.js | tests/js/sync-passphrase.test.js) ;;
    *) [[ " ${slow[*]} " == *" $file "* ]] || node_tests+=("$file") ;;
  esac
done
status=0
OMBRIX_TEST_PRELOAD="$(g++ -print-file-name=libasan.so)" ASAN_OPTIONS="$common:detect_leaks=0" \
  OMBRIX_TEST_MODULE="$PWD/$build/ombrixbridge.node" \
  OMBRIX_TEST_EXTRA_MODULE="$PWD/$build/ombrixbridge_extra.node" \
  OMBRIX_TEST_VAULT_MODULE="$PWD/$build/ombrixbridge_vault.node" \
  timeout --kill-after=30 1800 \
  ./scripts/steps/node-tests.sh "${node_tests[@]}" >"$work/node.log" 2>&1 || status=$?
tail -n 1 "$work/node.log"
check_quiet "$work/node.log" "the Node tests"
if [ "$status" -ne 0 ]; then
  cat "$work/node.log" >&2
  [ "$status" -ne 124 ] || echo "sanitize.sh: the Node tests did not finish in 30 minutes" >&2
  exit "$status"
fi
