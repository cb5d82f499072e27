'use strict';
// Shared by the Node tests: the module under test, the isolated data
// directory and unique database names.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const assert = require('node:assert/strict');

const { modulePath, extraModulePath, vaultModulePath } = require('./module-paths');

const { shareDir, assertIsolated } = require('../support/isolation');

// The home directory of the user-database entry, which the module uses.
const home = os.userInfo().homedir;
const dataDir = path.join(shareDir, 'divevarizu');

assertIsolated('scripts/test.sh');

const bridge = require(modulePath);

let counter = 0;
function uniqueName(prefix = 'db') {
  counter += 1;
  return `${prefix}-${process.pid}-${counter}-${crypto.randomBytes(4).toString('hex')}`;
}

function dbPath(name) {
  return path.join(dataDir, name);
}

// Every file and directory under the data directory, for before/after checks.
function listTree(dir = dataDir) {
  if (!fs.existsSync(dir)) return [];
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    out.push(full);
    if (entry.isDirectory()) out.push(...listTree(full));
  }
  return out.sort();
}

function tempFilesIn(dir = dataDir) {
  return listTree(dir).filter((file) => /\.tmp/.test(path.basename(file)));
}

// openVault and Vault over the vault module under test; loaded only by the
// tests that use it.
function loadVault() {
  if (vaultModulePath === null) return require('../../lib/vault.js');
  return require('../../lib/vault-api.js').createVaultApi(require(vaultModulePath));
}

// For assert.throws: the error a refusal must be, an Error (not a subclass)
// with this code.
function coded(code) {
  return (error) => {
    assert.equal(error.constructor, Error, `${error.name}: ${error.message}`);
    assert.equal(error.code, code, error.message);
    return true;
  };
}

module.exports = {
  bridge, modulePath, extraModulePath, vaultModulePath, loadVault, home, shareDir, dataDir, uniqueName, dbPath,
  listTree, tempFilesIn, coded,
};
