#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (system packages
# when missing, the npm packages when the lockfile changed) and builds the
# module (build/Release) and the C++ unit tests (build/) with `npm run build`.
set -euo pipefail
cd "$(dirname "$0")/.."

# libssl-dev: OpenSSL's libcrypto.a (the HMACs of one-time codes);
# libzxcvbn-dev: zxcvbn (password strength); diceware: the long word list of
# passphrases; oathtool: independent one-time codes for the tests.
./scripts/install-packages.sh libsodium-dev libutf8proc-dev cmake g++ libgtest-dev \
  libssl-dev libzxcvbn-dev diceware oathtool

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

npm run build
