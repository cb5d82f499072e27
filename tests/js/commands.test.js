'use strict';
// lib/commands.json is the one list of the commands: the native module's
// table, the promise API, the ES module entries and the declarations must
// all name exactly these, in this order where an order shows.
// lib/extra-commands.json is the same for the companion module
// (ombrixbridge/extra), which the promise API offers under `extra`.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const ts = require('typescript');
const { bridge, extraModulePath } = require('./helpers');

const lib = path.join(__dirname, '..', '..', 'lib');
const COMMANDS = require('../../lib/commands.json');
const EXTRA_COMMANDS = require('../../lib/extra-commands.json');

// Declarations of a .d.ts file, read with the TypeScript parser.
function declarations(file) {
  const text = fs.readFileSync(path.join(lib, file), 'utf8');
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.ES2022, true);
  const exported = (node) => ts.getCombinedModifierFlags(node) & ts.ModifierFlags.Export;
  const functions = [];
  const constants = [];
  const interfaces = {};
  for (const node of source.statements) {
    if (ts.isFunctionDeclaration(node) && exported(node)) functions.push(node.name.text);
    if (ts.isVariableStatement(node) && exported(node)) {
      for (const item of node.declarationList.declarations) constants.push(item.name.text);
    }
    if (ts.isInterfaceDeclaration(node)) {
      interfaces[node.name.text] = node.members.map((member) => member.name.text);
    }
  }
  return { functions, constants, interfaces };
}

test('the list holds fourteen distinct names, and the native module installs exactly them', () => {
  assert.equal(new Set(COMMANDS).size, 14);
  assert.deepEqual(Object.keys(bridge), COMMANDS);
});

test('the companion list holds four names of its own, and the companion module installs exactly them', () => {
  assert.equal(new Set(EXTRA_COMMANDS).size, 4);
  assert.deepEqual(EXTRA_COMMANDS.filter((name) => COMMANDS.includes(name)), []);
  assert.deepEqual(Object.keys(require(extraModulePath)), EXTRA_COMMANDS);
  // Loading it leaves the main module as it was.
  assert.deepEqual(Object.keys(bridge), COMMANDS);
});

test('the promise API offers the listed commands, then close, extra, openVault, generatePassphrase (and createClient on the package path)', () => {
  const asyncApi = require('ombrixbridge/async');
  const client = asyncApi.createClient();
  assert.deepEqual(Object.keys(client), [...COMMANDS, 'close', 'extra', 'openVault', 'generatePassphrase']);
  assert.deepEqual(Object.keys(asyncApi), [...COMMANDS, 'close', 'extra', 'openVault', 'generatePassphrase', 'createClient']);
  assert.deepEqual(Object.keys(client.extra), EXTRA_COMMANDS);
  assert.deepEqual(Object.keys(asyncApi.extra), EXTRA_COMMANDS);
});

test('the ES module entries export the listed names and the CommonJS object as default', async () => {
  const sync = await import('ombrixbridge');
  assert.equal(sync.default, require('ombrixbridge'));
  assert.deepEqual(Object.keys(sync).sort(), [...COMMANDS, 'OmbrixError', 'default'].sort());
  assert.equal(sync.OmbrixError, require('ombrixbridge').OmbrixError);
  for (const name of COMMANDS) assert.equal(sync[name], sync.default[name], name);

  const promised = await import('ombrixbridge/async');
  assert.equal(promised.default, require('ombrixbridge/async'));
  assert.deepEqual(Object.keys(promised).sort(),
    [...COMMANDS, 'close', 'extra', 'openVault', 'generatePassphrase', 'createClient', 'default'].sort());
  for (const name of [...COMMANDS, 'close', 'extra', 'openVault', 'generatePassphrase', 'createClient']) {
    assert.equal(promised[name], promised.default[name], name);
  }

  const extra = await import('ombrixbridge/extra');
  assert.equal(extra.default, require('ombrixbridge/extra'));
  assert.deepEqual(Object.keys(extra).sort(), [...EXTRA_COMMANDS, 'OmbrixError', 'default'].sort());
  assert.equal(extra.OmbrixError, sync.OmbrixError);
  for (const name of EXTRA_COMMANDS) assert.equal(extra[name], extra.default[name], name);
});

test('the declarations declare the listed commands, in order', () => {
  assert.deepEqual(declarations('index.d.ts').functions, COMMANDS);
  const promised = declarations('async.d.ts');
  assert.deepEqual(promised.interfaces.AsyncBridge, [...COMMANDS, 'close', 'extra', 'openVault', 'generatePassphrase']);
  assert.deepEqual(promised.interfaces.AsyncExtraBridge, EXTRA_COMMANDS);
  assert.deepEqual(promised.constants, [...COMMANDS, 'close', 'extra', 'openVault', 'generatePassphrase']);
  assert.deepEqual(promised.functions, ['createClient']);
  assert.deepEqual(declarations('extra.d.ts').functions, EXTRA_COMMANDS);
});

test('OmbrixError: every coded Error of a command is an instance, and stays a plain Error', () => {
  const { OmbrixError } = require('ombrixbridge');
  assert.equal(require('ombrixbridge/extra').OmbrixError, OmbrixError);
  const failures = [
    () => bridge.fetchSalt('../outside'),
    () => bridge.generatePassword(2 ** 21, 'ab'),
    () => bridge.createDbFromRemote('x', 'not base64!', 'AAAA'),
  ];
  for (const failure of failures) {
    assert.throws(failure, (error) => error instanceof OmbrixError && error.constructor === Error &&
      /^ERR_OMBRIX_/.test(error.code));
  }
  // A bad call is a TypeError without a code, and no OmbrixError.
  assert.throws(() => bridge.fetchSalt(1), (error) => error instanceof TypeError &&
    !(error instanceof OmbrixError));
  const made = new OmbrixError('made here', 'ERR_OMBRIX_BUSY');
  assert.ok(made instanceof OmbrixError && made instanceof Error);
  assert.equal(made.code, 'ERR_OMBRIX_BUSY');
  assert.ok(!(new Error('plain') instanceof OmbrixError));
});

// The error codes are written once, in the core's list of failure kinds;
// the declarations' code types and the README must name each of them.
test('the declarations and the README name exactly the error codes of the core\'s list', () => {
  const header = fs.readFileSync(
    path.join(__dirname, '..', '..', 'src', 'include', 'ombrix', 'failure.h'), 'utf8');
  const core = [...header.matchAll(/X\(k\w+, "(ERR_OMBRIX_\w+)"\)/g)].map((match) => match[1]);
  assert.ok(core.length >= 20 && new Set(core).size === core.length, `core codes: ${core}`);

  // String literals of the exported code types, read with the TypeScript parser.
  const literals = (file, typeName) => {
    const text = fs.readFileSync(path.join(lib, file), 'utf8');
    const source = ts.createSourceFile(file, text, ts.ScriptTarget.ES2022, true);
    const alias = source.statements.find((node) =>
      ts.isTypeAliasDeclaration(node) && node.name.text === typeName);
    assert.ok(alias, `${file} declares ${typeName}`);
    return alias.type.types.filter((member) => ts.isLiteralTypeNode(member))
      .map((member) => member.literal.text);
  };
  // Thrown by the script side alone: the vault's module is missing.
  const scriptOnly = ['ERR_OMBRIX_NO_VAULT_MODULE'];
  const declared = [...literals('index.d.ts', 'OmbrixErrorCode'),
    ...literals('vault.d.ts', 'VaultErrorCode')].filter((code) => !scriptOnly.includes(code));
  assert.deepEqual([...declared].sort(), [...core].sort());

  const readme = fs.readFileSync(path.join(__dirname, '..', '..', 'README.md'), 'utf8');
  assert.deepEqual(core.filter((code) => !readme.includes(code)), [], 'codes missing from the README');
});
