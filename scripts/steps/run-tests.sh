#!/usr/bin/env bash
# The test suite, run inside isolated.sh by scripts/test.sh; installs nothing.
#   --fast   the fast tier (npm test): unit tests, declarations, Node tests
#            but the fault tests
#   (none)   everything: the fast tier, fault tests, fuzz smoke runs,
#            sanitizers, the package as users install it, then the
#            cross-built linux-arm64 prebuild under qemu and the win32-x64
#            one under wine
set -euo pipefail
cd "$(dirname "$0")/../.."

tier=full
if [ "${1:-}" = "--fast" ]; then tier=fast; fi

echo "== Build (npm run build)"
if ! npm run build >build/npm-build.log 2>&1; then
  cat build/npm-build.log >&2
  exit 1
fi

echo "== C++ unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== TypeScript declarations"
for config in tsconfig.json tsconfig.async.json tsconfig.esm.json; do
  node_modules/.bin/tsc -p "tests/ts/$config"
done

# The slow files (full disks, killed writers, racing writers, hostile files;
# minutes each) run first in the full tier, not at all in the fast one.
slow=(tests/js/faults.test.js tests/js/writers.test.js tests/js/write-steps.test.js
  tests/js/sync-passphrase.test.js)
files=()
[ "$tier" = fast ] || files+=("${slow[@]}")
for file in tests/js/*.test.js; do
  [[ " ${slow[*]} " == *" $file "* ]] || files+=("$file")
done
echo "== Node tests"
./scripts/steps/node-tests.sh "${files[@]}"

[ "$tier" = full ] || exit 0

echo "== Fuzz smoke runs (15 s per target)"
./scripts/steps/fuzz.sh 15

echo "== Sanitizer build: unit tests and Node tests under ASan and UBSan"
./scripts/steps/sanitize.sh

echo "== The package as users install it"
./scripts/steps/package-test.sh

# Another processor, one target at a time after all of the host's tests:
# cross-compiled here and run under emulation (a few minutes).
echo "== linux-arm64: the prebuild cross-built and tested under qemu"
./scripts/steps/cross-test.sh --platform linux-arm64

echo "== win32-x64: the prebuild cross-built with mingw-w64 and tested under wine"
./scripts/steps/cross-test.sh --platform win32-x64
