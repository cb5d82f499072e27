#!/usr/bin/env bash
# Sets everything up on a fresh machine, then shows the life of a database.
# The demonstration runs in an isolated data directory and leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./scripts/steps/isolated.sh node examples/demo.js
