#!/usr/bin/env bash
# The Node.js releases the package is tested under (one per supported major
# version), with --platform linux-arm64 or win32-x64 the one release that
# platform's prebuild is tested under (emulated, so one is enough to spend the
# time on), or with
# --cache the directory scripts/steps/install-node-versions.sh installs them to.
set -euo pipefail
case "${1:-}" in
  --cache) echo "${OMBRIX_NODE_CACHE:-$HOME/.cache/ombrixbridge/node}" ;;
  --platform)
    case "${2:-}" in
      linux-x64) echo 18.20.8 20.20.2 22.24.0 24.24.0 ;;
      linux-arm64) echo 20.20.2 ;;
      win32-x64) echo 20.20.2 ;;
      *) echo "node-versions.sh: no Node.js releases for platform '${2:-}'" >&2; exit 2 ;;
    esac
    ;;
  '') exec "$0" --platform linux-x64 ;;
  *) echo "usage: node-versions.sh [--cache | --platform PLATFORM]" >&2; exit 2 ;;
esac
