#!/usr/bin/env bash
# The Node.js releases the package is tested under (one per supported major
# version), or with --cache the directory scripts/install-node-versions.sh
# installs them to.
set -euo pipefail
if [ "${1:-}" = "--cache" ]; then
  echo "${OMBRIX_NODE_CACHE:-$HOME/.cache/ombrixbridge/node}"
else
  echo 18.20.8 20.20.2 22.24.0 24.24.0
fi
