#!/usr/bin/env bash
# Installs, when missing, what the cross build of a prebuild and its tests
# under emulation need:
#   scripts/steps/setup-cross.sh --platform linux-arm64|win32-x64 [--build-only]
# - Debian's cross compiler and binutils;
# - for linux-arm64, Debian's arm64 packages of the libraries the module
#   links statically (libsodium-dev, libutf8proc-dev), downloaded with
#   apt-get download and unpacked with dpkg-deb -x into a cache outside the
#   tree ($OMBRIX_CROSS_CACHE, default
#   ~/.cache/ombrixbridge/cross/<platform>/root), never installed. apt reads
#   the host's sources with its own index and state under that cache and
#   arm64 as its architecture, so the host's dpkg (its architectures, its
#   packages, its index) is left as it was;
# - for win32-x64, the same libraries built from Debian's source packages
#   into that cache (scripts/steps/build-cross-libraries.sh);
# and, unless --build-only, for the tests:
# - linux-arm64: Debian's qemu-user, registered with binfmt_misc
#   (qemu-user-binfmt and binfmt-support's update-binfmts, which mounts
#   binfmt_misc when needed); win32-x64: Debian's wine;
# - the Node.js release to test with (scripts/steps/install-node-versions.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/steps/cross-platform.sh

platform="" build_only=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --platform) platform=${2:-}; shift 2 || shift ;;
    --build-only) build_only=1; shift ;;
    *) platform="" ; break ;;
  esac
done
if [ -z "$platform" ]; then
  echo "usage: setup-cross.sh --platform linux-arm64|win32-x64 [--build-only]" >&2
  exit 2
fi
cross_platform "$platform"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

./scripts/steps/install-packages.sh "${CROSS_BUILD_PACKAGES[@]}"

# The unpacked libraries, remembered by the names of their .deb files.
stamp="$CROSS_ROOT/.unpacked"
complete=1
for package in ${CROSS_LIBRARY_PACKAGES[@]+"${CROSS_LIBRARY_PACKAGES[@]}"}; do
  grep -q "^${package}_" "$stamp" 2>/dev/null || complete=0
done
if [ "$complete" -eq 0 ]; then
  echo "Unpacking Debian's $CROSS_DEBIAN_ARCH packages ${CROSS_LIBRARY_PACKAGES[*]} into $CROSS_ROOT"
  apt_dir="$CROSS_CACHE/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
  touch "$apt_dir/status"
  apt_options=(-o "APT::Architecture=$CROSS_DEBIAN_ARCH" -o "APT::Architectures=$CROSS_DEBIAN_ARCH"
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=$apt_dir/status"
               -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=$(id -un)")
  # A source of the host's that serves no arm64 index only warns here: the
  # download below fails if Debian's index is missing.
  apt-get -qq "${apt_options[@]}" update ||
    echo "setup-cross.sh: apt-get update failed for some source; trying the download" >&2
  rm -f "$apt_dir/debs"/*.deb
  (cd "$apt_dir/debs" && apt-get -qq "${apt_options[@]}" download "${CROSS_LIBRARY_PACKAGES[@]}")
  rm -rf "$CROSS_ROOT"
  mkdir -p "$CROSS_ROOT"
  for deb in "$apt_dir/debs"/*.deb; do
    dpkg-deb -x "$deb" "$CROSS_ROOT"
    basename "$deb" >>"$stamp"
  done
fi
./scripts/steps/build-cross-libraries.sh --platform "$platform"

[ "$build_only" -eq 1 ] && exit 0

./scripts/steps/install-packages.sh "${CROSS_TEST_PACKAGES[@]}"
if [ -n "${CROSS_BINFMT:-}" ] && ! grep -qx enabled "/proc/sys/fs/binfmt_misc/$CROSS_BINFMT" 2>/dev/null; then
  echo "Registering $CROSS_BINFMT with binfmt_misc"
  $sudo update-binfmts --enable "$CROSS_BINFMT"
fi
./scripts/steps/install-node-versions.sh --platform "$platform"
