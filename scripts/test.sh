#!/usr/bin/env bash
# Sets everything up on a fresh machine, then runs the whole test suite in an
# isolated data directory.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./scripts/isolated.sh ./scripts/run-tests.sh
