// The ES module face of ombrixbridge/vault: openVault and the Vault class as
// named exports, and the CommonJS object as the default export.
import vault from './vault.js';

export const { openVault, Vault } = vault;

export default vault;
