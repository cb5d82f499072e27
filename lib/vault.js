'use strict';
// The vault (ombrixbridge/vault): a database unlocked once, whose key the
// native vault module keeps in guarded memory between calls, so that a
// script neither derives a key for every call nor keeps the passphrase;
// and generatePassphrase, which needs no vault.
//
// The native module (ombrixbridge_vault.node) is built and shipped with the
// main module, in a vault/ directory beside it, and found from wherever the
// main module's loader finds that one, as lib/extra.js finds the companion
// module (lib/companion-module.js): so all of them always come from the same
// build.
const { loadCompanionModule } = require('./companion-module.js');
const { createVaultApi } = require('./vault-api.js');

const { openVault, Vault, generatePassphrase } = createVaultApi(loadCompanionModule({
  subdirectory: 'vault',
  name: 'ombrixbridge_vault',
  code: 'ERR_OMBRIX_NO_VAULT_MODULE',
  label: 'ombrixbridge/vault: the vault module',
}));

module.exports = { openVault, Vault, generatePassphrase };
