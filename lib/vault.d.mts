// Declarations of `import ... from 'ombrixbridge/vault'`: the named exports of
// the CommonJS declarations, and the CommonJS object as the default export.
import * as vault from './vault.js';

export * from './vault.js';
export default vault;
