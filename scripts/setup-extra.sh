#!/usr/bin/env bash
# Installs, when missing, what the full test suite needs beyond
# scripts/setup.sh: clang and the libFuzzer runtime of its version for the
# fuzz runs (the sanitizer build uses g++, whose sanitizer runtimes come with
# it), the Node.js releases of the package test, and the cross toolchains,
# libraries, emulators and Node.js of the linux-arm64 and win32-x64
# prebuilds' tests (the Windows libraries are built from Debian's sources the
# first time: about 10 minutes on two cores).
set -euo pipefail

cd "$(dirname "$0")/.."
./scripts/install-packages.sh clang
# libFuzzer ships in the compiler-rt package that matches clang's major version.
major=$(clang -dumpversion | cut -d. -f1)
./scripts/install-packages.sh "libclang-rt-${major}-dev"
./scripts/install-node-versions.sh
./scripts/setup-cross.sh --platform linux-arm64
./scripts/setup-cross.sh --platform win32-x64
