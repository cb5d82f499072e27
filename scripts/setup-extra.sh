#!/usr/bin/env bash
# Installs, when missing, what the fuzz runs need beyond scripts/setup.sh:
# clang and the libFuzzer runtime of its version. (The sanitizer build uses
# g++, whose sanitizer runtimes come with it.)
set -euo pipefail

cd "$(dirname "$0")/.."
./scripts/install-packages.sh clang
# libFuzzer ships in the compiler-rt package that matches clang's major version.
major=$(clang -dumpversion | cut -d. -f1)
./scripts/install-packages.sh "libclang-rt-${major}-dev"
