#!/usr/bin/env bash
# Checks what prebuilt module files need at run time, for the package test
# of each platform:
#   scripts/check-module.sh --platform linux-x64|linux-arm64 FILE...
# Each file must be a shared object for the platform's processor, need no
# library beyond the C and C++ runtimes (and the platform's dynamic loader),
# no glibc symbol newer than 2.34 (Debian 12, Ubuntu 22.04, RHEL 9), and
# export no symbol. Read with the platform's own binutils.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$#" -lt 3 ] || [ "$1" != --platform ]; then
  echo "usage: check-module.sh --platform PLATFORM FILE..." >&2
  exit 2
fi
platform=$2
shift 2
case "$platform" in
  linux-x64) tools="" machine=i386:x86-64 loader=ld-linux-x86-64.so.2 ;;
  linux-arm64) tools=aarch64-linux-gnu- machine=aarch64 loader=ld-linux-aarch64.so.1 ;;
  *) echo "check-module.sh: unknown platform $platform" >&2; exit 2 ;;
esac
newest_allowed=2.34

check_module() {
  local file=$1 library needed newest
  echo "-- $(basename "$file") ($platform) needs only the C and C++ runtimes, glibc $newest_allowed at most"
  if ! "${tools}objdump" -f "$file" | grep -qx "architecture: $machine, flags 0x[0-9a-f]*:"; then
    echo "check-module.sh: $file is not built for $machine:" >&2
    "${tools}objdump" -f "$file" >&2
    exit 1
  fi
  needed=$("${tools}objdump" -p "$file" | awk '$1 == "NEEDED" { print $2 }')
  for library in $needed; do
    case "$library" in
      libc.so.6 | libm.so.6 | libstdc++.so.6 | libgcc_s.so.1 | "$loader") ;;
      *) echo "check-module.sh: $file needs $library" >&2; exit 1 ;;
    esac
  done
  newest=$("${tools}objdump" -T "$file" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
  if [ "$(printf '%s\n' "$newest" "$newest_allowed" | sort -V | tail -n 1)" != "$newest_allowed" ]; then
    echo "check-module.sh: $file needs glibc $newest" >&2
    exit 1
  fi
  if [ -n "$("${tools}nm" -D --defined-only "$file")" ]; then
    echo "check-module.sh: $file exports symbols" >&2
    exit 1
  fi
  echo "needs: $(echo $needed), glibc $newest"
}

for file in "$@"; do
  check_module "$file"
done
