'use strict';
// The vault (ombrixbridge/vault): a database unlocked once, whose key the
// native vault module keeps in guarded memory between calls, so that a
// script neither derives a key for every call nor keeps the passphrase;
// and generatePassphrase, which needs no vault.
//
// The native module (ombrixbridge_vault.node) is built and shipped with the
// main module, in a vault/ directory beside it, and found from wherever the
// main module's loader finds that one, as lib/extra.js finds the companion
// module: so all of them always come from the same build.
const fs = require('node:fs');
const path = require('node:path');
const nodeGypBuild = require('node-gyp-build');
const { createVaultApi } = require('./vault-api.js');

// The vault module file of the main module file `mainFile`:
// <dir>/ombrixbridge<tags>.node -> <dir>/vault/ombrixbridge_vault<tags>.node
function vaultModulePath(mainFile) {
  const base = path.basename(mainFile).replace(/^ombrixbridge/, 'ombrixbridge_vault');
  return path.join(path.dirname(mainFile), 'vault', base);
}

function load() {
  const file = vaultModulePath(nodeGypBuild.path(path.join(__dirname, '..')));
  if (!fs.existsSync(file)) {
    const error = new Error(
      `ombrixbridge/vault: the vault module is missing at ${file}; ` +
      'build it with npm run build (or npm run prebuild for the package)');
    error.code = 'ERR_OMBRIX_NO_VAULT_MODULE';
    throw error;
  }
  return require(file);
}

const { openVault, Vault, generatePassphrase } = createVaultApi(load());

module.exports = { openVault, Vault, generatePassphrase };
