#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (system packages
# when missing, the npm packages when the lockfile changed) and builds the
# module (build/Release) and the C++ unit tests (build/) with `npm run build`.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-packages.sh libsodium-dev libutf8proc-dev cmake g++ libgtest-dev

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

npm run build
