#!/usr/bin/env bash
# The prebuilt module for a platform other than the host's, cross-compiled
# here: scripts/steps/prebuild-cross.sh --platform linux-arm64 (also
# npm run prebuild -- --platform linux-arm64). Installs its toolchain and
# libraries when missing (scripts/steps/setup-cross.sh --build-only), builds the
# three module files with CMake and the platform's toolchain file in a build
# directory of its own (build-arm64/, build-win32-x64/; the host's build/ is
# left alone), with the unit tests off (they could not run here), strips them
# with the platform's strip into prebuilds/<platform>/ as scripts/prebuild.sh
# lays out the host's, and checks what they need at run time
# (scripts/steps/check-module.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/steps/cross-platform.sh

if [ "$#" -ne 2 ] || [ "$1" != --platform ]; then
  echo "usage: prebuild-cross.sh --platform linux-arm64|win32-x64" >&2
  exit 2
fi
cross_platform "$2"
./scripts/steps/setup-cross.sh --platform "$CROSS_PLATFORM" --build-only

build=$CROSS_BUILD_DIR
mkdir -p "$build"
# The node-api headers and simdjson come from node_modules as for the host.
if ! { cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$CROSS_TOOLCHAIN_FILE" \
         -DOMBRIX_CROSS_ROOT="$CROSS_ROOT" -DCMAKE_BUILD_TYPE=Release \
         -DOMBRIX_BUILD_MODULE=ON -DOMBRIX_BUILD_TESTS=OFF &&
       cmake --build "$build" -j"$(nproc)"; } >"$build/cross-build.log" 2>&1; then
  cat "$build/cross-build.log" >&2
  echo "prebuild-cross.sh: the $CROSS_PLATFORM build failed (log above, $build/cross-build.log)" >&2
  exit 1
fi

dir="prebuilds/$CROSS_PLATFORM"
rm -rf "$dir"
mkdir -p "$dir/extra" "$dir/vault"
strip="$CROSS_TRIPLE-strip"
# node-gyp-build's tags: the C library only where there is a choice (glibc
# or musl on Linux).
tags=$CROSS_MODULE_TAGS
"$strip" --strip-unneeded -o "$dir/ombrixbridge.$tags.node" "$build/ombrixbridge.node"
"$strip" --strip-unneeded -o "$dir/extra/ombrixbridge_extra.$tags.node" "$build/ombrixbridge_extra.node"
"$strip" --strip-unneeded -o "$dir/vault/ombrixbridge_vault.$tags.node" "$build/ombrixbridge_vault.node"
files=("$dir/ombrixbridge.$tags.node" "$dir/extra/ombrixbridge_extra.$tags.node"
       "$dir/vault/ombrixbridge_vault.$tags.node")
./scripts/steps/check-module.sh --platform "$CROSS_PLATFORM" "${files[@]}" >&2
printf '%s\n' "${files[@]}"
