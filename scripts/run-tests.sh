#!/usr/bin/env bash
# The whole test suite, run inside isolated.sh by test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== C++ unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== TypeScript declarations"
node_modules/.bin/tsc -p tests/ts
node_modules/.bin/tsc -p tests/ts/tsconfig.async.json

echo "== Node tests"
node --test --test-concurrency=1 tests/js/*.test.js

echo "== Fuzz smoke runs (15 s per target)"
./scripts/setup-extra.sh
./scripts/fuzz.sh 15

echo "== Sanitizer build: unit tests and Node tests under ASan and UBSan"
./scripts/sanitize.sh
