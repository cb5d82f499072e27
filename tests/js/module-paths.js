'use strict';
// The files of the build under test, named without loading any of them: a
// child that must not hold the native module on its main thread (so that
// only its workers load it) takes the paths from here.
const path = require('node:path');

// The module path can point at another build (for example a sanitized one).
const modulePath = process.env.OMBRIX_TEST_MODULE || path.join(__dirname, '..', '..', 'lib', 'index.js');
// The companion module of the same build (OMBRIX_TEST_EXTRA_MODULE beside
// OMBRIX_TEST_MODULE); loaded only by the tests that use it.
const extraModulePath = process.env.OMBRIX_TEST_EXTRA_MODULE ||
  path.join(__dirname, '..', '..', 'lib', 'extra.js');

// The native vault module of the same build (OMBRIX_TEST_VAULT_MODULE beside
// OMBRIX_TEST_MODULE); without it, the package's lib/vault.js finds its own.
const vaultModulePath = process.env.OMBRIX_TEST_VAULT_MODULE || null;

module.exports = { modulePath, extraModulePath, vaultModulePath };
