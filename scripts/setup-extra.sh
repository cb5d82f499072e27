#!/usr/bin/env bash
# Installs, when missing, what the fuzz runs need beyond scripts/setup.sh:
# clang and the libFuzzer runtime of its version. (The sanitizer build uses
# g++, whose sanitizer runtimes come with it.)
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
install() {
  echo "Installing $*"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null
}

dpkg -s clang >/dev/null 2>&1 || install clang
# libFuzzer ships in the compiler-rt package that matches clang's major version.
major=$(clang -dumpversion | cut -d. -f1)
runtime="libclang-rt-${major}-dev"
dpkg -s "$runtime" >/dev/null 2>&1 || install "$runtime"
