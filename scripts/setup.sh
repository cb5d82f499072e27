#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (system packages
# when missing, npm packages) and builds the module and the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(libsodium-dev libsimdjson-dev cmake g++ pkg-config libgtest-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ ! -d node_modules/node-addon-api ] || [ ! -d node_modules/node-api-headers ] \
   || [ ! -d node_modules/typescript ]; then
  npm ci --no-audit --no-fund
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
