#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (system packages
# when missing, the npm packages when the lockfile changed) and builds the
# module (build/Release) and the C++ unit tests (build/) with `npm run build`.
#   scripts/setup.sh          what building, the demo and the fast tier need
#   scripts/setup.sh --full   also what the full test run needs: clang and the
#                             libFuzzer runtime of its version for the fuzz runs
#                             (the sanitizer build uses g++, whose sanitizer
#                             runtimes come with it), the Node.js releases of
#                             the package test, and the cross toolchains,
#                             libraries, emulators and Node.js of the
#                             linux-arm64 and win32-x64 prebuilds' tests (the
#                             Windows libraries are built from Debian's sources
#                             the first time: about 10 minutes on two cores)
set -euo pipefail
cd "$(dirname "$0")/.."

full=no
case "${1:-}" in
  '') ;;
  --full) full=yes ;;
  *) echo "usage: scripts/setup.sh [--full]" >&2; exit 2 ;;
esac

# libssl-dev: OpenSSL's libcrypto.a (the HMACs of one-time codes);
# libzxcvbn-dev: zxcvbn (password strength); diceware: the long word list of
# passphrases; oathtool: independent one-time codes for the tests.
./scripts/steps/install-packages.sh libsodium-dev libutf8proc-dev cmake g++ libgtest-dev \
  libssl-dev libzxcvbn-dev diceware oathtool

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

npm run build

[ "$full" = yes ] || exit 0
./scripts/steps/install-packages.sh clang
# libFuzzer ships in the compiler-rt package that matches clang's major version.
major=$(clang -dumpversion | cut -d. -f1)
./scripts/steps/install-packages.sh "libclang-rt-${major}-dev"
./scripts/steps/install-node-versions.sh
./scripts/steps/setup-cross.sh --platform linux-arm64
./scripts/steps/setup-cross.sh --platform win32-x64
