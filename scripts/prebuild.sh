#!/usr/bin/env bash
# npm run prebuild: builds the module (npm run build) and puts a stripped copy
# where node-gyp-build looks for the prebuilt module of this platform, so that
# npm pack ships it: prebuilds/<platform>-<arch>/ombrixbridge.napi.glibc.node
# ("napi": one build serves every runtime with Node-API 8; "glibc": not for
# musl systems), the companion module (ombrixbridge/extra) in extra/ and the
# vault module (ombrixbridge/vault) in vault/ beside it. prebuilds/ is not
# committed. The prebuilds of other platforms stay as they are.
#
# npm run prebuild -- --platform linux-arm64 cross-compiles the prebuild of
# another platform instead (scripts/steps/prebuild-cross.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

host="$(node -p 'process.platform + "-" + process.arch')"
if [ "$#" -gt 0 ]; then
  if [ "$#" -ne 2 ] || [ "$1" != --platform ]; then
    echo "usage: npm run prebuild [-- --platform PLATFORM]" >&2
    exit 2
  fi
  [ "$2" = "$host" ] || exec ./scripts/steps/prebuild-cross.sh "$@"
fi

npm run build
dir="prebuilds/$host"
rm -rf "$dir"
mkdir -p "$dir"
strip --strip-unneeded -o "$dir/ombrixbridge.napi.glibc.node" build/Release/ombrixbridge.node
# The companion module in extra/, beside the main one and out of the loader's
# way (lib/extra.js finds it from the main module's place).
mkdir -p "$dir/extra"
strip --strip-unneeded -o "$dir/extra/ombrixbridge_extra.napi.glibc.node" \
  build/Release/extra/ombrixbridge_extra.node
# The vault module likewise in vault/ (lib/vault.js finds it the same way).
mkdir -p "$dir/vault"
strip --strip-unneeded -o "$dir/vault/ombrixbridge_vault.napi.glibc.node" \
  build/Release/vault/ombrixbridge_vault.node
echo "$dir/ombrixbridge.napi.glibc.node"
echo "$dir/extra/ombrixbridge_extra.napi.glibc.node"
echo "$dir/vault/ombrixbridge_vault.napi.glibc.node"
