#!/usr/bin/env bash
# Runs a command in a private mount namespace with an empty tmpfs over the
# user's ~/.local/share, so that the module keeps finding its data directory
# through the user database while no real database can be read or changed.
set -euo pipefail

if [ -z "${OMBRIX_ISOLATED:-}" ]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "isolated.sh: cannot create a private mount namespace (needs root or user namespaces);" >&2
    echo "refusing to run against the real data directory." >&2
    exit 1
  fi
  exec unshare --mount --propagation private env OMBRIX_ISOLATED=1 "$0" "$@"
fi

home=$(getent passwd "$(id -u)" | cut -d: -f6)
share="$home/.local/share"
mkdir -p "$share"
mount -t tmpfs -o size=1g,mode=0755 ombrix-isolated "$share"
exec "$@"
