#!/usr/bin/env bash
# Sets everything up on a fresh machine (scripts/setup.sh and
# scripts/setup-extra.sh install what is missing), then runs the whole test
# suite in an isolated data directory. npm test runs the fast tier alone.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/setup-extra.sh
exec ./scripts/isolated.sh ./scripts/run-tests.sh
