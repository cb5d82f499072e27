#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (system packages
# when missing, npm packages) and builds the module and the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-packages.sh libsodium-dev libsimdjson-dev cmake g++ pkg-config libgtest-dev

if [ ! -d node_modules/node-addon-api ] || [ ! -d node_modules/node-api-headers ] \
   || [ ! -d node_modules/typescript ]; then
  npm ci --no-audit --no-fund
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
