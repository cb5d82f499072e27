#!/usr/bin/env bash
# Builds, when missing, the static libraries a cross build links from
# Debian's source packages, for a target whose libraries Debian does not ship
# as binary packages (win32-x64):
#   scripts/steps/build-cross-libraries.sh --platform win32-x64
# Called by scripts/steps/setup-cross.sh. The sources come with apt-get source
# through a sources list of deb-src lines of its own under the cache (made
# from the host's deb lines), so the host's apt configuration is left as it
# was; each library is built with the target's cross compiler and installed
# into CROSS_ROOT ($OMBRIX_CROSS_CACHE/<platform>/root: include/ and lib/).
# Each library is built once (a stamp in CROSS_ROOT names its version);
# remove the stamp to build it again.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/steps/cross-platform.sh

if [ "$#" -ne 2 ] || [ "$1" != --platform ]; then
  echo "usage: build-cross-libraries.sh --platform win32-x64" >&2
  exit 2
fi
cross_platform "$2"
[ "${#CROSS_SOURCE_PACKAGES[@]}" -gt 0 ] || exit 0

jobs=$(nproc)
apt_dir="$CROSS_CACHE/apt-source"
src_dir="$CROSS_CACHE/src"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d" "$src_dir" "$CROSS_ROOT/include" "$CROSS_ROOT/lib"
apt_options=(-o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Etc::SourceList=/dev/null"
             -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o "APT::Sandbox::User=$(id -un)")

# deb-src twins of the host's Debian sources (one-line and deb822 forms).
make_source_list() {
  local file
  : >"$apt_dir/sources.list.d/host-src.list"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$apt_dir/sources.list.d/host-src.list"
  done
  rm -f "$apt_dir/sources.list.d"/*.sources
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
}

updated=0
source_version() {  # the version apt-get source would fetch
  if [ "$updated" -eq 0 ]; then
    make_source_list
    apt-get -qq "${apt_options[@]}" update
    updated=1
  fi
  apt-cache "${apt_options[@]}" showsrc "$1" | awk '$1 == "Version:" { print $2; exit }'
}

# Unpacks the source of $1 (version $2) into $src_dir and prints its directory.
fetch_source() {
  local package=$1 version=$2 upstream dir
  upstream=${version#*:}
  upstream=${upstream%-*}
  dir="$src_dir/$package-$upstream"
  rm -rf "$dir"
  (cd "$src_dir" && apt-get -qq "${apt_options[@]}" source --only-source "$package=$version" >/dev/null 2>&1) || {
    echo "build-cross-libraries.sh: apt-get source $package=$version failed" >&2
    exit 1
  }
  [ -d "$dir" ] || { echo "build-cross-libraries.sh: $dir missing after apt-get source" >&2; exit 1; }
  echo "$dir"
}

host=$CROSS_TRIPLE
cc="$host-gcc"
ar="$host-ar"
# The target's own flags (scripts/steps/cross-platform.sh says why).
cflags="-O2 ${CROSS_EXTRA_CFLAGS:-}"

build_libsodium() {
  local dir=$1
  (cd "$dir" && { [ -x configure ] || autoreconf -fi; } && ./configure -q --host="$host" --prefix="$CROSS_ROOT" --disable-shared --enable-static \
     CFLAGS="$cflags" && make -s -j"$jobs" && make -s install) >"$dir.log" 2>&1
}

build_utf8proc() {
  local dir=$1
  (cd "$dir" && "$cc" $cflags -DUTF8PROC_STATIC -c utf8proc.c -o utf8proc.o &&
     rm -f libutf8proc.a && "$ar" rcs libutf8proc.a utf8proc.o &&
     cp utf8proc.h "$CROSS_ROOT/include/" && cp libutf8proc.a "$CROSS_ROOT/lib/") >"$dir.log" 2>&1
}

build_openssl() {
  local dir=$1
  # Only libcrypto, and without the parts nothing here uses, to keep the
  # build short on a small machine.
  (cd "$dir" && ./Configure "$CROSS_OPENSSL_TARGET" --cross-compile-prefix="$host-" \
     --prefix="$CROSS_ROOT" no-shared no-module no-tests no-engine no-comp no-legacy no-srp no-ct \
     no-ts no-cms no-ocsp no-idea no-mdc2 no-rc5 no-whirlpool no-seed no-camellia no-aria \
     no-sm2 no-sm3 no-sm4 no-cast no-bf no-rc2 no-rc4 no-md4 no-rmd160 $cflags &&
     make -s -j"$jobs" build_generated && make -s -j"$jobs" libcrypto.a &&
     rm -rf "$CROSS_ROOT/include/openssl" && cp -r include/openssl "$CROSS_ROOT/include/" &&
     cp libcrypto.a "$CROSS_ROOT/lib/") >"$dir.log" 2>&1
}

for entry in "${CROSS_SOURCE_PACKAGES[@]}"; do
  package=${entry%%:*}
  builder=${entry#*:}
  stamp="$CROSS_ROOT/.built-$package"
  if [ -f "$stamp" ] && [ "$updated" -eq 0 ]; then continue; fi
  version=$(source_version "$package")
  [ -n "$version" ] || { echo "build-cross-libraries.sh: no source package $package" >&2; exit 1; }
  [ "$(cat "$stamp" 2>/dev/null)" = "$version" ] && continue
  echo "Building $package $version from Debian's source for $CROSS_PLATFORM"
  start=$SECONDS
  dir=$(fetch_source "$package" "$version")
  if ! "$builder" "$dir"; then
    tail -n 40 "$dir.log" >&2
    echo "build-cross-libraries.sh: building $package failed (log: $dir.log)" >&2
    exit 1
  fi
  echo "$version" >"$stamp"
  echo "   ($((SECONDS - start)) s)"
done
