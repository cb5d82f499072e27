#!/usr/bin/env bash
# npm run prebuild: builds the module (npm run build) and puts a stripped copy
# where node-gyp-build looks for the prebuilt module of this platform, so that
# npm pack ships it: prebuilds/<platform>-<arch>/ombrixbridge.napi.glibc.node
# ("napi": one build serves every runtime with Node-API 8; "glibc": not for
# musl systems), and the companion module (ombrixbridge/extra) in extra/
# beside it. prebuilds/ is not committed.
set -euo pipefail
cd "$(dirname "$0")/.."

npm run build
dir="prebuilds/$(node -p 'process.platform + "-" + process.arch')"
rm -rf prebuilds
mkdir -p "$dir"
strip --strip-unneeded -o "$dir/ombrixbridge.napi.glibc.node" build/Release/ombrixbridge.node
# The companion module in extra/, beside the main one and out of the loader's
# way (lib/extra.js finds it from the main module's place).
mkdir -p "$dir/extra"
strip --strip-unneeded -o "$dir/extra/ombrixbridge_extra.napi.glibc.node" \
  build/Release/extra/ombrixbridge_extra.node
echo "$dir/ombrixbridge.napi.glibc.node"
echo "$dir/extra/ombrixbridge_extra.napi.glibc.node"
