// Declarations of `import ... from 'ombrixbridge/extra'`: the named exports of
// the CommonJS declarations, and the command object as the default export.
import * as extra from './extra.js';

export * from './extra.js';
export default extra;
