#!/usr/bin/env bash
# Checks what prebuilt module files need at run time, for the package test
# of each platform:
#   scripts/steps/check-module.sh --platform linux-x64|linux-arm64|win32-x64 FILE...
# On Linux each file must be a shared object for the platform's processor,
# need no library beyond the C and C++ runtimes (and the platform's dynamic
# loader), no glibc symbol newer than 2.34 (Debian 12, Ubuntu 22.04, RHEL 9),
# and export only the two symbols by which a Node-API host finds a module.
# On Windows each must be a PE32+ DLL for x86-64 that imports only DLLs of
# the system and, delayed, Node-API from its host, and exports those two
# alone. Read with the platform's own binutils.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$#" -lt 3 ] || [ "$1" != --platform ]; then
  echo "usage: check-module.sh --platform PLATFORM FILE..." >&2
  exit 2
fi
platform=$2
shift 2
case "$platform" in
  linux-x64) tools="" machine=i386:x86-64 loader=ld-linux-x86-64.so.2 ;;
  linux-arm64) tools=aarch64-linux-gnu- machine=aarch64 loader=ld-linux-aarch64.so.1 ;;
  win32-x64) tools=x86_64-w64-mingw32- machine=i386:x86-64 ;;
  *) echo "check-module.sh: unknown platform $platform" >&2; exit 2 ;;
esac
newest_allowed=2.34
entry_symbols='napi_register_module_v1 node_api_module_get_api_version_v1'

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
  local exported
  exported=$("${tools}nm" -D --defined-only "$file" | awk '{ print $NF }' | sort | xargs)
  if [ "$exported" != "$entry_symbols" ]; then
    echo "check-module.sh: $file exports [$exported], not [$entry_symbols]" >&2
    exit 1
  fi
  echo "needs: $(echo $needed), glibc $newest"
}

# The DLLs every Windows 10 has; the module's C and C++ runtimes and threads
# are linked in.
windows_system_dll() {
  case "${1,,}" in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ws2_32.dll | crypt32.dll | \
      shell32.dll | ole32.dll | bcrypt.dll | ntdll.dll) return 0 ;;
    *) return 1 ;;
  esac
}

check_windows_module() {
  local file=$1 headers imports delayed exported library
  echo "-- $(basename "$file") ($platform) imports only system DLLs and Node-API from its host"
  headers=$("${tools}objdump" -p "$file")
  if ! "${tools}objdump" -f "$file" | grep -q "file format pei-x86-64" ||
     ! grep -q '^Magic[[:space:]]*020b[[:space:]]*(PE32+)' <<<"$headers" ||
     ! grep -q 'DLL$' <<<"$(grep -A20 '^Characteristics' <<<"$headers")"; then
    echo "check-module.sh: $file is no PE32+ DLL for x86-64:" >&2
    "${tools}objdump" -f "$file" >&2
    exit 1
  fi
  imports=$(sed -n '/^The Import Tables/,/^The /p' <<<"$headers" | awk '/DLL Name:/ { print $3 }')
  for library in $imports; do
    windows_system_dll "$library" || { echo "check-module.sh: $file imports $library" >&2; exit 1; }
  done
  # GNU ld leaves the delayed imports out of the data directory that objdump
  # reads, so they are found by their names: node.exe and Node-API's
  # functions, which only a delayed import can have brought in.
  local names
  names=$("${tools}strings" -a "$file")
  delayed=$(grep -ix 'node.exe' <<<"$names" | sort -u)
  if [ "${delayed,,}" != node.exe ] || ! grep -qx 'napi_create_string_utf8' <<<"$names"; then
    echo "check-module.sh: $file does not import Node-API from node.exe, delayed" >&2
    exit 1
  fi
  exported=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
             awk '/^[[:space:]]+\[ *[0-9]+\]/ { print $NF }' | sort | xargs)
  if [ "$exported" != "$entry_symbols" ]; then
    echo "check-module.sh: $file exports [$exported], not [$entry_symbols]" >&2
    exit 1
  fi
  echo "imports: $(echo $imports | tr 'A-Z' 'a-z'), delayed: $delayed"
}

for file in "$@"; do
  if [ "$platform" = win32-x64 ]; then check_windows_module "$file"; else check_module "$file"; fi
done
