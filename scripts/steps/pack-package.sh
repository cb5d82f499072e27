# Sourced by package-test.sh and cross-test.sh: pack_package WORK PLATFORM
# TAGS packs the package into WORK, checks that it holds the three module
# files of PLATFORM (ombrixbridge.TAGS.node and its extra/ and vault/
# companions) and nothing outside lib/, the prebuilds, package.json and
# README.md, and sets `tarball` and `listing` (its file names).
pack_package() {
  local work=$1 platform=$2 tags=$3
  npm pack --pack-destination "$work" --loglevel=error >/dev/null
  tarball=$(echo "$work"/ombrixbridge-*.tgz)
  listing=$(tar tzf "$tarball")
  grep -qx "package/prebuilds/$platform/ombrixbridge.$tags.node" <<<"$listing"
  grep -qx "package/prebuilds/$platform/extra/ombrixbridge_extra.$tags.node" <<<"$listing"
  grep -qx "package/prebuilds/$platform/vault/ombrixbridge_vault.$tags.node" <<<"$listing"
  if grep -v -e '^package/lib/' -e '^package/prebuilds/linux-x64/' -e '^package/prebuilds/linux-arm64/' \
       -e '^package/prebuilds/win32-x64/' -e '^package/package.json$' -e '^package/README.md$' \
       <<<"$listing"; then
    echo "$(basename "$0"): the tarball ships the files above" >&2
    exit 1
  fi
}
