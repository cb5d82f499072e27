// Declarations of `import ... from 'ombrixbridge'`: the named exports of the
// CommonJS declarations, and the command object as the default export.
import * as bridge from './index.js';

export * from './index.js';
export default bridge;
