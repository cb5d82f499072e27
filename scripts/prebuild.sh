#!/usr/bin/env bash
# npm run prebuild: builds the module (npm run build) and puts a stripped copy
# where node-gyp-build looks for the prebuilt module of this platform, so that
# npm pack ships it: prebuilds/<platform>-<arch>/ombrixbridge.napi.glibc.node
# ("napi": one build serves every runtime with Node-API 8; "glibc": not for
# musl systems). prebuilds/ is not committed.
set -euo pipefail
cd "$(dirname "$0")/.."

npm run build
dir="prebuilds/$(node -p 'process.platform + "-" + process.arch')"
rm -rf prebuilds
mkdir -p "$dir"
strip --strip-unneeded -o "$dir/ombrixbridge.napi.glibc.node" build/Release/ombrixbridge.node
echo "$dir/ombrixbridge.napi.glibc.node"
