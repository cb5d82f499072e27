# Sourced by scripts/steps/cross-test.sh for win32-x64, after the cross build and
# npm pack: installs the tarball and runs the package's tests with the
# Windows Node.js under wine. Everything runs in a wine prefix made for the
# run ($work/wine, Windows 10), whose application data folder holds the
# module's data directory and a mark that the tests look for before they
# touch it (tests/support/isolation.js); each step also runs through
# scripts/steps/isolated.sh, whose private ~/.local/share takes what wine writes
# there (menu entries of the new prefix).

export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Runs a command through scripts/steps/isolated.sh and waits for the prefix's wine
# server to end, so that none outlives the step's mount namespace.
in_wine() {
  env -u OMBRIX_ISOLATED "$root/scripts/steps/isolated.sh" bash -c '"$@"; status=$?; wineserver -w; exit $status' \
    wine-step "$@"
}

# Runs Windows node with the arguments given in the application directory.
# Its standard output and error go to a file, shown when it ends.
wine_node() {
  local log="$work/node-output.txt" status=0
  (cd "$work/app" && in_wine wine "$CROSS_NODE" "$@" >"$log" 2>&1) || status=$?
  tr -d '\r' <"$log"
  return "$status"
}

make_prefix() {
  in_wine bash -c 'wineboot --init >/dev/null 2>&1 &&
    wine reg add "HKCU\\Software\\Wine" /v Version /d win10 /f >/dev/null 2>&1'
  local appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
  [ -d "$appdata" ] || { echo "cross-test.sh: no application data folder in the new prefix ($appdata)" >&2; exit 1; }
  local mark
  mark=$(node -p 'require("./tests/support/isolation.js").windowsMark')
  echo "made by scripts/steps/cross-test.sh for one test run" >"$appdata/$mark"
  local version
  version=$(cd "$work" && in_wine wine reg query 'HKCU\Software\Wine' /v Version 2>/dev/null | tr -d '\r' |
            awk '$1 == "Version" { print $3 }')
  [ "$version" = win10 ] || { echo "cross-test.sh: the prefix is not set to Windows 10 ($version)" >&2; exit 1; }
  echo "prefix: $WINEPREFIX (Windows 10), wine $(wine --version)"
}
timed "a wine prefix of its own for the run" make_prefix

mkdir "$work/app"
npm_cli="$(npm root -g)/npm/bin/npm-cli.js"
install_tarball() {
  echo '{ "name": "app", "version": "1.0.0", "private": true }' >"$work/app/package.json"
  # Wine's network calls reach no registry here: the host's npm puts the
  # package's dependencies into a cache of the run's, which wine's npm then
  # installs from, offline.
  local dependency
  for dependency in $(tar xzf "$tarball" -O package/package.json |
                      node -e 'const d = JSON.parse(require("fs").readFileSync(0)).dependencies || {};
                               for (const [n, v] of Object.entries(d)) console.log(`${n}@${v}`)'); do
    npm cache add --cache "$work/npm-cache" --loglevel=error "$dependency"
  done
  wine_node "$npm_cli" install "$tarball" --offline --cache "$work/npm-cache" --no-audit --no-fund \
    --loglevel=error
  [ -f "$work/app/node_modules/ombrixbridge/prebuilds/win32-x64/ombrixbridge.napi.node" ]
  [ ! -e "$work/app/node_modules/ombrixbridge/build" ]
  cp tests/package/smoke.cjs tests/package/smoke.mjs tests/package/cover.cjs tests/support/isolation.js tests/support/base32.js "$work/app/"
}
timed "npm install of the tarball under wine ($platform node $CROSS_NODE_VERSION)" install_tarball

timed "a database copy made by the host's build (tests/package/exchange.cjs make)" \
  env -u OMBRIX_ISOLATED ./scripts/steps/isolated.sh node tests/package/exchange.cjs make "$work/given.json"

timed "smoke.cjs under wine" wine_node smoke.cjs

# A host renamed from node.exe, alone in its directory, as an Electron
# application is: the module finds Node-API in the running program, not in a
# node.exe on the search path.
renamed_host() {
  mkdir -p "$work/renamed"
  cp "$CROSS_NODE" "$work/renamed/desktop-app.exe"
  local log="$work/renamed-output.txt" status=0
  (cd "$work/app" && in_wine wine "$work/renamed/desktop-app.exe" -e '
    const bridge = require("ombrixbridge");
    const password = bridge.generatePassword(12, "abc");
    if (!/^[abc]{12}$/.test(password)) throw new Error("generatePassword answered " + password);
    require("ombrixbridge/extra");
    require("ombrixbridge/vault");
    console.log("loaded by " + require("node:path").basename(process.execPath));' >"$log" 2>&1) || status=$?
  tr -d '\r' <"$log"
  return "$status"
}
timed "the three module files loaded by a renamed host" renamed_host

cover() {
  OMBRIX_EXCHANGE_IN="$work/given.json" OMBRIX_EXCHANGE_OUT="$work/back.json" \
    wine_node --test-reporter=tap cover.cjs
}
timed "cover.cjs under wine" cover

timed "the copy merged under wine opens with the host's build (tests/package/exchange.cjs check)" \
  env -u OMBRIX_ISOLATED ./scripts/steps/isolated.sh node tests/package/exchange.cjs check \
  "$work/given.json" "$work/back.json"
