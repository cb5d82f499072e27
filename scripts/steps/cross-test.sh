#!/usr/bin/env bash
# The prebuild of another platform, built and tested on this machine under
# emulation: scripts/steps/cross-test.sh --platform linux-arm64|win32-x64 (the last
# parts of the full test run). Needs what scripts/steps/setup-cross.sh installs
# (qemu registered with binfmt_misc, or wine, and the Node.js release to test
# with) and the host's build (npm run build), which makes the other side of a
# copy exchanged between the two builds.
#  1. cross-compiles the prebuild (scripts/steps/prebuild-cross.sh, which checks
#     what it needs at run time);
#  2. packs the tarball and checks that it holds it;
#  3. installs the tarball into a new application directory with the
#     platform's node (under qemu or wine) and nothing else on the PATH;
#  4. runs there, under the emulator and each in an isolated data directory
#     (scripts/steps/isolated.sh; under wine also a wine prefix made for the run,
#     whose application data folder holds the data directory):
#     tests/package/smoke.cjs (and smoke.mjs), then
#     tests/package/cover.cjs, every command, companion, the lock, the merge,
#     the promise API and the vault once (the whole Node test suite would
#     take far too long at about a second per key derivation), with a copy
#     exchanged both ways with the host's build (tests/package/exchange.cjs).
# Child processes of the tests run under qemu too, through binfmt_misc; under
# wine they are Windows processes of the same prefix. Wine's node writes its
# standard output to a file, which is shown when it ends (a pipe to a Linux
# program loses it).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/steps/cross-platform.sh

if [ "$#" -ne 2 ] || [ "$1" != --platform ]; then
  echo "usage: cross-test.sh --platform linux-arm64|win32-x64" >&2
  exit 2
fi
cross_platform "$2"
platform=$CROSS_PLATFORM
wine=0
[ "$platform" = win32-x64 ] && wine=1
export QEMU_LD_PREFIX=${CROSS_LD_PREFIX:-}

missing() {
  echo "cross-test.sh: $1: run ./scripts/steps/setup-cross.sh --platform $platform" >&2
  exit 1
}
[ -f "$CROSS_NODE" ] || missing "Node.js $CROSS_NODE_VERSION for $platform is missing"
if [ "$wine" -eq 1 ]; then
  command -v wine >/dev/null || missing "wine is missing"
else
  grep -qx enabled "/proc/sys/fs/binfmt_misc/$CROSS_BINFMT" 2>/dev/null ||
    missing "$CROSS_BINFMT is not registered with binfmt_misc"
  arch=${platform#*-}
  [ "$("$CROSS_NODE" -p process.arch)" = "$arch" ] || missing "$CROSS_NODE does not run as $arch"
fi

. scripts/steps/timed.sh

work=$(mktemp -d)
cleanup() {
  # The prefix's wine server ends with its last program; it is waited for
  # before the prefix goes.
  if [ "$wine" -eq 1 ] && [ -d "$work/wine" ]; then WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

timed "cross build of prebuilds/$platform/ (scripts/steps/prebuild-cross.sh)" \
  ./scripts/steps/prebuild-cross.sh --platform "$platform"

. scripts/steps/pack-package.sh
pack() {
  pack_package "$work" "$platform" "$CROSS_MODULE_TAGS"
  echo "prebuilds: $(grep -o '^package/prebuilds/[^/]*/' <<<"$listing" | sort -u | cut -d/ -f3 | xargs)," \
    "$(wc -l <<<"$listing") files, $(du -k "$tarball" | cut -f1) KiB"
}
timed "npm pack" pack

if [ "$wine" -eq 1 ]; then
  . scripts/steps/cross-test-wine.sh
  exit 0
fi

# A directory holding nothing but the platform's node: no compiler, make,
# cmake or python, and no node of the host's.
mkdir "$work/bin" "$work/app"
ln -s "$CROSS_NODE" "$work/bin/node"
npm_cli="$(npm root -g)/npm/bin/npm-cli.js"
install_tarball() {
  echo '{ "name": "app", "version": "1.0.0", "private": true }' >"$work/app/package.json"
  (cd "$work/app" && env PATH="$work/bin" node "$npm_cli" install "$tarball" \
     --prefer-offline --no-audit --no-fund --loglevel=error)
  [ ! -e "$work/app/node_modules/ombrixbridge/build" ]
  cp tests/package/smoke.cjs tests/package/smoke.mjs tests/package/cover.cjs tests/support/isolation.js tests/support/base32.js "$work/app/"
}
timed "npm install of the tarball under qemu ($platform node $CROSS_NODE_VERSION, only node on the PATH)" \
  install_tarball

# Each run in a data directory of its own, with nothing of the caller's
# environment but the home directory, where qemu finds the loader, and a
# PATH ($path) whose node is the platform's.
in_app() {
  (cd "$work/app" && env -u OMBRIX_ISOLATED "$root/scripts/steps/isolated.sh" \
     env -i PATH="$path" HOME="$HOME" QEMU_LD_PREFIX="$QEMU_LD_PREFIX" "$@")
}

timed "a database copy made by the host's build (tests/package/exchange.cjs make)" \
  env -u OMBRIX_ISOLATED ./scripts/steps/isolated.sh node tests/package/exchange.cjs make "$work/given.json"

path="$work/bin"
timed "smoke.cjs under qemu" in_app node smoke.cjs
# The lock test takes the lock with flock(1) as another program would.
path="$work/bin:/usr/bin:/bin"

timed "cover.cjs under qemu" in_app OMBRIX_EXCHANGE_IN="$work/given.json" \
  OMBRIX_EXCHANGE_OUT="$work/back.json" node --test-reporter=tap cover.cjs

timed "the copy merged under qemu opens with the host's build (tests/package/exchange.cjs check)" \
  env -u OMBRIX_ISOLATED ./scripts/steps/isolated.sh node tests/package/exchange.cjs check \
  "$work/given.json" "$work/back.json"
