// Declarations of `import ... from 'ombrixbridge/async'`: the named exports of
// the CommonJS declarations, and the default client as the default export.
import * as client from './async.js';

export * from './async.js';
export default client;
