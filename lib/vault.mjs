// The ES module face of ombrixbridge/vault: openVault, the Vault class and
// generatePassphrase as named exports, and the CommonJS object as the
// default export.
import vault from './vault.js';

export const { openVault, Vault, generatePassphrase } = vault;

export default vault;
