#!/usr/bin/env bash
# The test suite, in an isolated data directory (scripts/steps/isolated.sh).
#   scripts/test.sh          sets everything up on a fresh machine
#                            (scripts/setup.sh --full installs what is
#                            missing), then runs the whole suite
#   scripts/test.sh --fast   the fast tier alone (npm test); installs nothing
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  --fast) exec ./scripts/steps/isolated.sh ./scripts/steps/run-tests.sh --fast ;;
  '') ;;
  *) echo "usage: scripts/test.sh [--fast]" >&2; exit 2 ;;
esac
./scripts/setup.sh --full
exec ./scripts/steps/isolated.sh ./scripts/steps/run-tests.sh
