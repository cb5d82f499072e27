'use strict';
// The vault (ombrixbridge/vault): opening, every method and its refusals,
// argument checks, the file as it is at each call (changes by the commands,
// by other processes, a passphrase or salt changed elsewhere, a vanished
// file), writers in three processes at once, the idle lock and lock(), a
// process that ends with a vault open, and the vault of the promise API.
// Every open derives a key (about 100 ms), so the tests share vaults where
// they can.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');
const { setTimeout: sleep } = require('node:timers/promises');
const {
  bridge, modulePath, extraModulePath, vaultModulePath, loadVault, uniqueName, dbPath, listTree, coded,
} = require('./helpers');
const { createClient } = require('ombrixbridge/async');

const extra = require(extraModulePath);
const { openVault, Vault } = loadVault();
const root = path.join(__dirname, '..', '..');
const child = path.join(__dirname, 'fixtures', 'vault-child.js');
const PASS = 'correct horse';
const METHODS = ['lock', 'list', 'search', 'get', 'create', 'createMany', 'update', 'remove',
  'rename', 'history', 'merge', 'changePassphrase', 'totp', 'audit'];

function createEntry(name, entryName, fields = {}, passphrase = PASS) {
  const reply = JSON.parse(bridge.createEntry(name, passphrase,
    JSON.stringify({ entry_name: entryName, ...fields })));
  assert.equal(reply.status, 'success', JSON.stringify(reply));
}

// A database made by createDB holding the entries of `entries` (name to
// fields of createEntry).
function newDatabase(entries = {}, passphrase = PASS) {
  const name = uniqueName('vault');
  assert.equal(bridge.createDB(name, passphrase), true);
  for (const [entryName, fields] of Object.entries(entries)) createEntry(name, entryName, fields, passphrase);
  return name;
}

function fileBytes(name) {
  return fs.readFileSync(dbPath(name));
}

function documentOf(name, passphrase = PASS) {
  return JSON.parse(bridge.readData(name, passphrase));
}

function fetched(name, entryName, passphrase = PASS) {
  return JSON.parse(bridge.fetchEntry(name, passphrase, entryName));
}

function names(entries) {
  return entries.map((entry) => entry.name);
}

const invalidArgType = { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' };

test('ombrixbridge/vault offers openVault, Vault and generatePassphrase on both module paths; a Vault comes only from openVault', async () => {
  const api = require('ombrixbridge/vault');
  assert.deepEqual(Object.keys(api), ['openVault', 'Vault', 'generatePassphrase']);
  const esm = await import('ombrixbridge/vault');
  assert.equal(esm.default, api);
  assert.deepEqual(Object.keys(esm).sort(), ['Vault', 'default', 'generatePassphrase', 'openVault']);
  assert.equal(esm.openVault, api.openVault);
  assert.equal(esm.Vault, api.Vault);

  assert.throws(() => new Vault(), { name: 'TypeError', message: 'Illegal constructor: use openVault()' });
  assert.throws(() => new Vault(Symbol('Vault'), 'x', {}), TypeError);
  const name = newDatabase();
  const vault = openVault(name, PASS);
  try {
    assert.ok(vault instanceof Vault);
    assert.equal(vault.name, name);
    assert.equal(vault.locked, false);
    assert.throws(() => { vault.name = 'other'; }, TypeError);
    assert.throws(() => { vault.locked = true; }, TypeError);
  } finally {
    vault.lock();
  }
});

test('the vault module is loaded from vault/ beside the main module; without it, require names the path', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vault-loader-'));
  try {
    fs.mkdirSync(path.join(dir, 'lib'));
    for (const file of ['vault.js', 'vault-api.js', 'companion-module.js']) {
      fs.copyFileSync(path.join(root, 'lib', file), path.join(dir, 'lib', file));
    }
    fs.symlinkSync(path.join(root, 'node_modules'), path.join(dir, 'node_modules'));
    fs.mkdirSync(path.join(dir, 'build', 'Release'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'build', 'Release', 'ombrixbridge.node'), '');
    const expected = path.join(dir, 'build', 'Release', 'vault', 'ombrixbridge_vault.node');
    assert.throws(() => require(path.join(dir, 'lib', 'vault.js')), (error) => {
      assert.equal(error.code, 'ERR_OMBRIX_NO_VAULT_MODULE');
      assert.ok(error.message.includes(expected), error.message);
      return true;
    });

    fs.mkdirSync(path.dirname(expected));
    fs.copyFileSync(vaultModulePath ?? path.join(root, 'build', 'Release', 'vault', 'ombrixbridge_vault.node'),
      expected);
    const loaded = require(path.join(dir, 'lib', 'vault.js'));
    assert.deepEqual(Object.keys(loaded), ['openVault', 'Vault', 'generatePassphrase']);
    const name = newDatabase({ mail: { username: 'ada' } });
    const vault = loaded.openVault(name, PASS, { lockAfterMs: 0 });
    assert.deepEqual(names(vault.list()), ['mail']);
    vault.lock();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('openVault refuses a missing file, a wrong passphrase, a file holding no database and a refused name, writing nothing', () => {
  const existing = newDatabase({ mail: { username: 'ada', password: 'pw' } });
  const notDatabase = uniqueName('not-database');
  assert.equal(bridge.writeData(notDatabase, PASS, 'not a database'), true);
  // Too short for the tag and a whole salt: a file, but no database, which
  // create must not take for a missing one.
  const empty = uniqueName('empty');
  fs.writeFileSync(dbPath(empty), '', { mode: 0o600 });
  const short = uniqueName('short');
  fs.writeFileSync(dbPath(short), fileBytes(existing).subarray(0, 22), { mode: 0o600 });
  const cases = [
    { label: 'no file', name: uniqueName('missing'), code: 'ERR_OMBRIX_NOT_FOUND' },
    { label: 'no file, create false', name: uniqueName('missing'), options: { create: false },
      code: 'ERR_OMBRIX_NOT_FOUND' },
    { label: 'no file in a missing directory', name: `${uniqueName('dir')}/sub`, code: 'ERR_OMBRIX_NOT_FOUND' },
    { label: 'wrong passphrase', name: existing, passphrase: 'wrong', code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'wrong passphrase, create', name: existing, passphrase: 'wrong', options: { create: true },
      code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'wrong bytes', name: existing, passphrase: new TextEncoder().encode('correct horse!'),
      code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'sealed text that is no database', name: notDatabase, code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'sealed text that is no database, create', name: notDatabase, options: { create: true },
      code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'an empty file', name: empty, code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'an empty file, create', name: empty, options: { create: true }, code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'the first 22 bytes of a database', name: short, code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'the first 22 bytes of a database, create', name: short, options: { create: true },
      code: 'ERR_OMBRIX_CANNOT_OPEN' },
    { label: 'a ".." component', name: 'a/../b', options: { create: true }, code: 'ERR_OMBRIX_INVALID_NAME' },
    { label: 'a zero character', name: 'a\0b', options: { create: true }, code: 'ERR_OMBRIX_INVALID_NAME' },
    { label: 'a temporary file name', name: 'x.tmp.abc123', options: { create: true },
      code: 'ERR_OMBRIX_INVALID_NAME' },
  ];
  const bytes = {
    [existing]: fileBytes(existing), [notDatabase]: fileBytes(notDatabase), [empty]: fileBytes(empty),
    [short]: fileBytes(short),
  };
  const before = listTree();
  for (const { label, name, passphrase = PASS, options, code } of cases) {
    assert.throws(() => openVault(name, passphrase, options), coded(code), label);
  }
  assert.deepEqual(listTree(), before);
  for (const [name, content] of Object.entries(bytes)) assert.deepEqual(fileBytes(name), content);
});

test('openVault with create makes the database createDB makes when there is none, and opens one that is there', () => {
  const name = `${uniqueName('created')}/inner`;
  const vault = openVault(name, PASS, { create: true });
  assert.deepEqual(vault.list(), []);
  assert.deepEqual(documentOf(name), { edited: '0', entries: {}, log: [], name: '' });
  assert.equal(bridge.checkKey(name, PASS), true);
  assert.equal((fs.statSync(dbPath(name)).mode & 0o777).toString(8), '600');
  vault.create('mail', { username: 'ada' });
  vault.lock();

  const again = openVault(name, PASS, { create: true });
  assert.deepEqual(names(again.list()), ['mail']);
  again.lock();
});

test('a passphrase given as UTF-8 bytes opens what the same text opens', () => {
  const passphrase = 'pässwört \u{1F511}';
  const bytes = new TextEncoder().encode(passphrase);
  const name = newDatabase({ mail: { username: 'ada' } }, passphrase);
  // A Buffer from the shared pool: only its own bytes count.
  for (const given of [bytes, Buffer.from(passphrase), passphrase]) {
    const vault = openVault(name, given, { lockAfterMs: 0 });
    assert.deepEqual(names(vault.list()), ['mail']);
    vault.lock();
  }
  assert.deepEqual(bytes, new TextEncoder().encode(passphrase), 'the caller\'s bytes are left to the caller');

  const created = uniqueName('bytes');
  openVault(created, bytes, { create: true }).lock();
  assert.equal(bridge.checkKey(created, passphrase), true);
});

test('arguments of the wrong type throw as Node\'s own functions do, before anything is done', () => {
  const name = newDatabase({ mail: { username: 'ada', password: 'pw' } });
  const before = listTree();
  const opens = [
    [[7, PASS], invalidArgType, 'The "name" argument must be of type string. Received type number (7)'],
    [[undefined, PASS], invalidArgType, 'The "name" argument must be of type string. Received undefined'],
    [[name, 7], invalidArgType,
      'The "passphrase" argument must be of type string or an instance of Uint8Array. Received type number'],
    [[name, null], invalidArgType],
    [[name, new Uint16Array(4)], invalidArgType],
    [[name, [1, 2]], invalidArgType],
    [[name, PASS, null], invalidArgType, 'The "options" argument must be of type object. Received null'],
    [[name, PASS, 'options'], invalidArgType],
    [[name, PASS, { lockAfterMs: '5' }], invalidArgType,
      'The "options.lockAfterMs" property must be of type number. Received type string (\'5\')'],
    [[name, PASS, { lockAfterMs: null }], invalidArgType],
    [[name, PASS, { lockAfterMs: 10n }], invalidArgType],
    [[name, PASS, { lockAfterMs: -1 }], { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' },
      'The value of "options.lockAfterMs" is out of range. It must be a non-negative finite number. Received -1'],
    [[name, PASS, { lockAfterMs: NaN }], { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' }],
    [[name, PASS, { lockAfterMs: Infinity }], { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' }],
    [[name, PASS, { create: 'yes' }], invalidArgType],
    [[name, PASS, { create: 1 }], invalidArgType],
    [[name, PASS, { secretProperties: 'password' }], invalidArgType],
    [[name, PASS, { secretProperties: ['password', 7] }], invalidArgType,
      'The "options.secretProperties[1]" property must be of type string. Received type number (7)'],
  ];
  for (const [args, expected, message] of opens) {
    assert.throws(() => openVault(...args), { ...expected, ...(message ? { message } : {}) },
      `openVault(${args.map(String).join(', ')})`);
  }
  // A passphrase of the wrong type is never shown, whatever it is.
  assert.throws(() => openVault(name, 123456789), (error) => !error.message.includes('123456789'));

  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  const bytes = fileBytes(name);
  const calls = [
    ['search', [7]], ['search', []], ['get', [null]], ['get', [{ name: 'mail' }]],
    ['create', [7, {}]], ['create', ['x', null]], ['create', ['x', ['a']]], ['create', ['x', 'a=b']],
    ['create', ['x']],
    ['update', [new String('mail'), {}]], ['update', ['mail', 5]],
    ['createMany', ['x']], ['createMany', [{ name: 'x', properties: {} }]], ['createMany', [[null]]],
    ['createMany', [[{ name: 7, properties: {} }]]], ['createMany', [[{ name: 'x' }]]],
    ['createMany', [[{ name: 'x', properties: {} }, 'y']]],
    ['remove', [7]], ['rename', ['mail', 7]], ['rename', [undefined, 'x']], ['history', [Symbol('mail')]],
    ['merge', [7, 'AAAA']], ['merge', ['AAAA', null]], ['merge', ['AAAA', 'AAAA', 7]],
    ['changePassphrase', [7, 'next']], ['changePassphrase', [PASS, undefined]],
  ];
  for (const [method, args] of calls) {
    assert.throws(() => vault[method](...args), invalidArgType, method);
  }
  assert.deepEqual(fileBytes(name), bytes);
  assert.deepEqual(listTree(), before);
  assert.equal(vault.locked, false);
  assert.deepEqual(names(vault.list()), ['mail']);
  vault.lock();
});

test('an empty entry name or a property value that is not a string is refused with ERR_OMBRIX_INVALID_ENTRY', () => {
  const name = newDatabase({ mail: { username: 'ada' } });
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  const bytes = fileBytes(name);
  const calls = [
    ['create', ['', {}]],
    ['create', ['x', { username: 'ada', pin: 1234 }]],
    ['create', ['x', { username: null }]],
    ['create', ['x', { username: undefined }]],
    ['create', ['x', { nested: { a: 'b' } }]],
    // A value that cannot cross as a string is refused, not dropped.
    ['create', ['x', { method() { return 'x'; } }]],
    ['update', ['mail', { username: true }]],
    ['update', ['', {}]],
    ['createMany', [[{ name: 'a', properties: {} }, { name: '', properties: {} }]]],
    ['createMany', [[{ name: 'a', properties: { pin: 1 } }]]],
    ['rename', ['mail', '']],
  ];
  for (const [method, args] of calls) {
    assert.throws(() => vault[method](...args), coded('ERR_OMBRIX_INVALID_ENTRY'), `${method} ${args[0]}`);
  }
  assert.deepEqual(fileBytes(name), bytes);
  assert.deepEqual(vault.get('mail').properties, { notes: '', password: '', username: 'ada' });
  vault.lock();
});

test('names and values holding a lone surrogate are refused, never stored as U+FFFD; properties must be a plain object', async () => {
  const name = newDatabase({ 'a\uFFFDb': { username: 'ada' }, mail: { username: 'bob' } });
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  const client = createClient({ modulePath });
  const remote = await client.openVault(name, PASS, { lockAfterMs: 0 });
  const bytes = fileBytes(name);
  const surrogates = [
    // Converted, these names would be the entry that is there.
    [['get', ['a\uD800b']], 'The "name" argument holds a lone surrogate (U+D800 at index 1)'],
    [['remove', ['a\uDC00b']], 'The "name" argument holds a lone surrogate (U+DC00 at index 1)'],
    [['history', ['a\uDBFFb']]], [['totp', ['a\uD800b']]],
    [['rename', ['a\uD800b', 'c']], 'The "from" argument'], [['rename', ['mail', 'x\uDFFF']], 'The "to" argument'],
    [['create', ['a\uD800b', {}]]], [['update', ['mail\uD800', {}]]],
    [['create', ['x', { username: 'ad\uD83Da' }]], 'The value of property "username" of entry "x"'],
    [['create', ['x', { ['u\uDE00']: 'ada' }]], 'The name of property'],
    [['update', ['mail', { password: '\uDC00' }]]],
    [['createMany', [[{ name: 'ok', properties: {} }, { name: '\uD800', properties: {} }]]],
      'The "entries[1].name" property'],
    [['createMany', [[{ name: 'ok', properties: { notes: 'trailing \uD83D' } }]]]],
  ];
  for (const [[method, args], message] of surrogates) {
    const expected = (error) => error.code === 'ERR_OMBRIX_INVALID_ENTRY'
      && error.message.startsWith(message ?? '') && /lone surrogate .*cannot be stored as UTF-8$/.test(error.message);
    assert.throws(() => vault[method](...args), expected, `${method} ${JSON.stringify(args)}`);
    await assert.rejects(remote[method](...args), expected, `promise API: ${method}`);
  }
  assert.deepEqual(fileBytes(name), bytes, 'a refusal wrote nothing');
  // A pair is one character, stored as such.
  assert.equal(vault.create('key \uD83D\uDD11', { notes: '\uD83D\uDD12' }).name, 'key \u{1F511}');
  assert.deepEqual(vault.get('key \u{1F511}').properties, { notes: '\u{1F512}' });
  vault.remove('key \u{1F511}');

  class Login { constructor() { this.username = 'ada'; } }
  const notPlain = [new Map([['password', 'pw']]), new Date(0), new Login(), ['pw'], new String('pw'),
    Promise.resolve()];
  for (const properties of notPlain) {
    const expected = { ...invalidArgType, message: /^The "properties" argument must be a plain object\. Received/ };
    assert.throws(() => vault.create('x', properties), expected, String(properties));
    assert.throws(() => vault.update('mail', properties), expected);
    await assert.rejects(remote.create('x', properties), expected, `promise API: ${properties}`);
  }
  assert.equal(vault.get('x'), null);
  assert.throws(() => vault.createMany([{ name: 'x', properties: new Map() }]),
    { ...invalidArgType, message: /^The "entries\[0\]\.properties" property must be a plain object/ });
  // Plain objects of every kind are taken.
  const bare = Object.create(null);
  bare.username = 'bare';
  const otherRealm = require('node:vm').runInNewContext('({ username: "realm" })');
  assert.equal(vault.createMany([{ name: 'bare', properties: bare }, { name: 'realm', properties: otherRealm }]), 2);
  assert.equal(vault.get('realm').properties.username, 'realm');
  assert.equal((await remote.get('bare')).properties.username, 'bare');
  vault.lock();
  await client.close();
});

test('create, get, update, rename, remove, history and createMany: answers, refusals, and the log they write', () => {
  const name = newDatabase();
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  const lastT = (entryName) => vault.history(entryName).at(-1).t;

  const created = vault.create('mail', { username: 'ada', password: 'pw', url: 'https://mail.example' });
  assert.deepEqual(created, { name: 'mail', edited: created.edited,
    properties: { password: 'pw', url: 'https://mail.example', username: 'ada' } });
  assert.match(created.edited, /^[1-9][0-9]*$/);
  assert.equal(created.edited, lastT('mail'));
  assert.deepEqual(vault.get('mail'), created);
  assert.equal(vault.get('nope'), null);
  assert.equal(vault.get(''), null);

  const updated = vault.update('mail', { username: 'bob' });
  assert.deepEqual(updated.properties, { username: 'bob' }, 'update replaces the properties whole');
  assert.ok(BigInt(updated.edited) >= BigInt(created.edited));
  assert.equal(updated.edited, lastT('mail'));
  assert.deepEqual(vault.get('mail'), updated);

  vault.create('bank', { ['__proto__']: 'odd name', 'quote "and" \\': 'line\nbreak', 'é': '\u{1F511}' });
  assert.deepEqual(Object.entries(vault.get('bank').properties).sort(),
    [['__proto__', 'odd name'], ['quote "and" \\', 'line\nbreak'], ['é', '\u{1F511}']]);

  const renamed = vault.rename('mail', 'post');
  assert.deepEqual({ ...renamed, edited: undefined }, { name: 'post', edited: undefined, properties: { username: 'bob' } });
  assert.equal(vault.get('mail'), null);
  assert.deepEqual(vault.get('post'), renamed);

  const bytes = fileBytes(name);
  const refusals = [
    ['create', ['post', {}], 'ERR_OMBRIX_ENTRY_EXISTS'],
    ['update', ['mail', {}], 'ERR_OMBRIX_NO_ENTRY'],
    ['remove', ['mail'], 'ERR_OMBRIX_NO_ENTRY'],
    ['rename', ['mail', 'other'], 'ERR_OMBRIX_NO_ENTRY'],
    // The old name is checked first.
    ['rename', ['mail', 'bank'], 'ERR_OMBRIX_NO_ENTRY'],
    ['rename', ['post', 'bank'], 'ERR_OMBRIX_ENTRY_EXISTS'],
    ['rename', ['post', 'post'], 'ERR_OMBRIX_ENTRY_EXISTS'],
    ['createMany', [[{ name: 'new', properties: {} }, { name: 'bank', properties: {} }]], 'ERR_OMBRIX_ENTRY_EXISTS'],
    ['createMany', [[{ name: 'twice', properties: {} }, { name: 'twice', properties: {} }]],
      'ERR_OMBRIX_ENTRY_EXISTS'],
  ];
  for (const [method, args, code] of refusals) {
    assert.throws(() => vault[method](...args), coded(code), `${method} ${JSON.stringify(args)}`);
  }
  assert.deepEqual(fileBytes(name), bytes, 'a refusal writes nothing');

  assert.equal(vault.remove('post'), undefined);
  assert.equal(vault.get('post'), null);

  const imported = Array.from({ length: 5 }, (_, i) => ({ name: `import-${i}`, properties: { username: `u${i}` } }));
  assert.equal(vault.createMany(imported), 5);
  assert.deepEqual(names(vault.list()), ['bank', ...imported.map((entry) => entry.name)]);
  for (const { name: entryName, properties } of imported) assert.deepEqual(vault.get(entryName).properties, properties);

  // The records the commands write: the history of each name, oldest first,
  // as entryHistory reads it, in one chained log.
  assert.deepEqual(vault.history('mail').map((record) => record.action), ['ADD', 'UPDATE', 'REMOVE']);
  assert.deepEqual(vault.history('post').map((record) => record.action), ['ADD', 'REMOVE']);
  assert.deepEqual(vault.history('never'), []);
  for (const entryName of ['mail', 'post', 'bank', 'import-3']) {
    assert.deepEqual(vault.history(entryName), JSON.parse(extra.entryHistory(name, PASS, entryName)).data);
  }
  assert.deepEqual(vault.history('mail')[0].entry.properties,
    { password: 'pw', url: 'https://mail.example', username: 'ada' });
  const { log } = documentOf(name);
  assert.deepEqual(log.map((record) => `${record.action} ${record.entry_name}`), [
    'ADD mail', 'UPDATE mail', 'ADD bank', 'REMOVE mail', 'ADD post', 'REMOVE post',
    ...imported.map((entry) => `ADD ${entry.name}`)]);
  log.slice(1).forEach((record, i) => assert.equal(record.parent_id, log[i].id));
  for (const summary of vault.list()) assert.equal(summary.edited, lastT(summary.name), summary.name);
  vault.lock();
});

test('list and search hand out no secret property; search ignores case', () => {
  const name = newDatabase();
  const setup = openVault(name, PASS, { lockAfterMs: 0 });
  setup.createMany([
    { name: 'Mail', properties: { username: 'ada', password: 'hunter2', notes: 'secret note',
      totp: 'JBSWY3DP', url: 'https://mail.example' } },
    { name: 'bank', properties: { username: 'Émile', password: 'pw-bank', city: 'Straße' } },
    { name: 'ΟΔΟΣ', properties: { tags: 'greek' } },
    { name: 'Zeta', properties: {} },
  ]);
  setup.lock();

  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  const list = vault.list();
  assert.deepEqual(list.map(({ edited, ...rest }) => rest), [
    { name: 'Mail', properties: { url: 'https://mail.example', username: 'ada' },
      secrets: ['notes', 'password', 'totp'] },
    { name: 'Zeta', properties: {}, secrets: [] },
    { name: 'bank', properties: { city: 'Straße', username: 'Émile' }, secrets: ['password'] },
    { name: 'ΟΔΟΣ', properties: { tags: 'greek' }, secrets: [] },
  ]);
  for (const secret of ['hunter2', 'secret note', 'JBSWY3DP', 'pw-bank']) {
    assert.ok(!JSON.stringify(list).includes(secret), secret);
  }
  // get hands out everything.
  assert.equal(vault.get('Mail').properties.password, 'hunter2');

  const searches = [
    ['MAIL', ['Mail']],                // the name and the url, any case
    ['Mail.Example', ['Mail']],
    ['ADA', ['Mail']],
    ['émile', ['bank']],
    ['EMILE', []],                     // case, not accents
    ['STRASSE', ['bank']],             // full case folding: ß is ss
    ['οδος', ['ΟΔΟΣ']],                // capital sigma folds as the final one does
    ['ΟΔΟς', ['ΟΔΟΣ']],
    ['hunter2', []],                   // secret values are not searched
    ['secret', []],
    ['JBSW', []],
    ['nothing like it', []],
  ];
  for (const [query, expected] of searches) {
    const found = vault.search(query);
    assert.deepEqual(names(found), expected, query);
    for (const summary of found) assert.deepEqual(summary, list.find((entry) => entry.name === summary.name));
  }
  assert.deepEqual(vault.search(''), list);
  vault.lock();

  // Other secret properties: what is secret is neither listed nor searched.
  const other = openVault(name, PASS, { lockAfterMs: 0, secretProperties: ['url', 'tags'] });
  assert.deepEqual(other.list()[0].properties,
    { notes: 'secret note', password: 'hunter2', totp: 'JBSWY3DP', username: 'ada' });
  assert.deepEqual(other.list()[0].secrets, ['url']);
  assert.deepEqual(names(other.search('example')), []);
  assert.deepEqual(names(other.search('greek')), []);
  assert.deepEqual(names(other.search('hunter')), ['Mail']);
  other.lock();
  const none = openVault(name, PASS, { lockAfterMs: 0, secretProperties: [] });
  assert.deepEqual(none.list().map((entry) => entry.secrets), [[], [], [], []]);
  assert.deepEqual(names(none.search('PW-BANK')), ['bank']);
  none.lock();
});

test('the vault and the commands see each other\'s changes between calls', () => {
  const name = newDatabase();
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  const steps = [
    () => {
      createEntry(name, 'mail', { username: 'ada', password: 'pw', notes: '' });
      assert.deepEqual(vault.get('mail').properties, { notes: '', password: 'pw', username: 'ada' });
    },
    () => {
      const stored = vault.create('bank', { username: 'bob', password: 'x', url: 'https://bank.example' });
      assert.deepEqual(JSON.parse(bridge.fetchEntries(name, PASS)).data, ['bank', 'mail']);
      assert.deepEqual(fetched(name, 'bank').data.properties, stored.properties);
    },
    () => {
      bridge.editEntry(name, PASS, JSON.stringify({ entry_name: 'mail', username: 'ada', password: 'new' }));
      assert.equal(vault.get('mail').properties.password, 'new');
      assert.deepEqual(vault.history('mail').map((record) => record.action), ['ADD', 'UPDATE']);
    },
    () => {
      vault.update('bank', { username: 'carol' });
      assert.deepEqual(fetched(name, 'bank').data.properties, { username: 'carol' });
    },
    () => {
      assert.equal(JSON.parse(extra.renameEntry(name, PASS, 'bank', 'savings')).status, 'success');
      assert.deepEqual(names(vault.list()), ['mail', 'savings']);
    },
    () => {
      vault.rename('mail', 'post');
      assert.equal(fetched(name, 'mail').type, 'entry_does_not_exist');
      assert.equal(fetched(name, 'post').data.properties.password, 'new');
    },
    () => {
      assert.equal(JSON.parse(extra.removeEntry(name, PASS, 'post')).status, 'success');
      assert.equal(vault.get('post'), null);
      assert.deepEqual(vault.history('post').map((record) => record.action), ['ADD', 'REMOVE']);
    },
    () => {
      vault.remove('savings');
      assert.deepEqual(JSON.parse(bridge.fetchEntries(name, PASS)).data, []);
    },
    () => {
      vault.createMany([{ name: 'one', properties: { username: '1' } }, { name: 'two', properties: {} }]);
      createEntry(name, 'three');
      assert.deepEqual(JSON.parse(bridge.fetchEntries(name, PASS)).data, ['one', 'three', 'two']);
      assert.deepEqual(names(vault.list()), ['one', 'three', 'two']);
    },
  ];
  steps.forEach((step) => step());
  assert.equal(bridge.checkKey(name, PASS), true);

  // Another device reads what the vault wrote through the merge.
  const copy = uniqueName('copy');
  assert.equal(bridge.createDB(copy, PASS), true);
  createEntry(copy, 'elsewhere');
  const reply = JSON.parse(bridge.mergeDb(copy, PASS, PASS, bridge.fetchSalt(name), bridge.fetchEncrypted(name)));
  assert.equal(reply.status, 'success');
  assert.deepEqual(JSON.parse(bridge.fetchEntries(copy, PASS)).data, ['elsewhere', 'one', 'three', 'two']);
  vault.lock();
});

test('a change made by another process is seen at the next call', () => {
  const name = newDatabase({ mail: { username: 'ada' } });
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  assert.equal(vault.get('mail').properties.username, 'ada');
  execFileSync(process.execPath, [child, 'vault-update', name, PASS, 'mail', 'changed elsewhere']);
  assert.deepEqual(vault.get('mail').properties, { username: 'changed elsewhere' });
  execFileSync(process.execPath, ['-e', `require(${JSON.stringify(modulePath)}).createEntry(
    ${JSON.stringify(name)}, ${JSON.stringify(PASS)}, '{"entry_name": "from a command"}')`]);
  assert.deepEqual(names(vault.list()), ['from a command', 'mail']);
  vault.lock();
});

test('a file whose salt changed elsewhere locks the vault; a vanished file is ERR_OMBRIX_NOT_FOUND, an emptied one ERR_OMBRIX_CANNOT_OPEN', () => {
  const cases = [
    { label: 'changePassphrase of the companion module', change: (name) => {
      assert.equal(extra.changePassphrase(name, PASS, 'new passphrase'), true);
    }, code: 'ERR_OMBRIX_LOCKED' },
    { label: 'changePassphrase to the same passphrase (a fresh salt)', change: (name) => {
      assert.equal(extra.changePassphrase(name, PASS, PASS), true);
    }, code: 'ERR_OMBRIX_LOCKED' },
    { label: 'createDB over it', change: (name) => bridge.createDB(name, PASS), code: 'ERR_OMBRIX_LOCKED' },
    { label: 'writeData over it', change: (name) => bridge.writeData(name, PASS, '{}'), code: 'ERR_OMBRIX_LOCKED' },
    { label: 'mergeDb with a copy of another salt', change: (name) => {
      const remote = newDatabase({ remote: {} });
      const reply = JSON.parse(bridge.mergeDb(name, PASS, PASS, bridge.fetchSalt(remote), bridge.fetchEncrypted(remote)));
      assert.equal(reply.status, 'success');
    }, code: 'ERR_OMBRIX_LOCKED' },
    { label: 'the file removed', change: (name) => fs.rmSync(dbPath(name)), code: 'ERR_OMBRIX_NOT_FOUND' },
    { label: 'the file emptied', change: (name) => fs.writeFileSync(dbPath(name), ''), code: 'ERR_OMBRIX_CANNOT_OPEN' },
  ];
  for (const { label, change, code } of cases) {
    const name = newDatabase({ mail: { username: 'ada' } });
    const vault = openVault(name, PASS, { lockAfterMs: 0 });
    assert.equal(vault.get('mail').properties.username, 'ada');
    change(name);
    const bytes = fs.existsSync(dbPath(name)) ? fileBytes(name) : null;
    assert.throws(() => vault.create('late', {}), coded(code), label);
    assert.equal(vault.locked, code === 'ERR_OMBRIX_LOCKED', label);
    if (code === 'ERR_OMBRIX_LOCKED') {
      assert.throws(() => vault.list(), coded('ERR_OMBRIX_LOCKED'), label);
    }
    if (bytes) assert.deepEqual(fileBytes(name), bytes, `${label}: nothing written`);
    vault.lock();
  }

  // The same file back (same salt): the key fits again.
  const name = newDatabase({ mail: { username: 'ada' } });
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  const salt = bridge.fetchSalt(name);
  const content = bridge.fetchEncrypted(name);
  fs.rmSync(dbPath(name));
  assert.throws(() => vault.list(), coded('ERR_OMBRIX_NOT_FOUND'));
  assert.equal(bridge.createDbFromRemote(name, salt, content), true);
  assert.deepEqual(names(vault.list()), ['mail']);
  vault.lock();
});

test('changePassphrase: the same document under a fresh salt, and the vault goes on under the new key', () => {
  const name = newDatabase({ mail: { username: 'ada', password: 'pw' } });
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  const second = openVault(name, PASS, { lockAfterMs: 0 });
  const salt = bridge.fetchSalt(name);
  const before = documentOf(name);
  const bytes = fileBytes(name);

  assert.throws(() => vault.changePassphrase('wrong', 'next'), coded('ERR_OMBRIX_CANNOT_OPEN'));
  assert.deepEqual(fileBytes(name), bytes);
  assert.equal(vault.locked, false);

  const changedAt = Date.now() * 1000;
  assert.equal(vault.changePassphrase(PASS, new TextEncoder().encode('nëxt')), undefined);
  assert.notEqual(bridge.fetchSalt(name), salt);
  assert.equal(bridge.checkKey(name, PASS), false);
  // The same document, which now remembers when its passphrase changed.
  const { passphrase_changed: changed, ...rest } = documentOf(name, 'nëxt');
  assert.deepEqual(rest, before, 'the same document');
  assert.match(changed, /^[1-9][0-9]*$/);
  assert.ok(Math.abs(Number(changed) - changedAt) < 60e6, changed);
  assert.deepEqual(names(vault.list()), ['mail']);
  vault.create('after', { username: 'x' });
  assert.deepEqual(JSON.parse(bridge.fetchEntries(name, 'nëxt')).data, ['after', 'mail']);
  // A vault holding the old key finds another salt.
  assert.throws(() => second.list(), coded('ERR_OMBRIX_LOCKED'));

  vault.changePassphrase(new TextEncoder().encode('nëxt'), 'third');
  assert.equal(bridge.checkKey(name, 'third'), true);
  vault.lock();
});

test('merge: a passphrase changed in the vault later than the remote copy\'s stays, and is pending', () => {
  const name = newDatabase({ mail: { username: 'ada' } });
  const stale = { salt: bridge.fetchSalt(name), content: bridge.fetchEncrypted(name) };
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  vault.changePassphrase(PASS, 'new pass');
  const salt = bridge.fetchSalt(name);
  // The copy pulled before the change opens only with the old passphrase.
  assert.throws(() => vault.merge(stale.salt, stale.content), coded('ERR_OMBRIX_CANNOT_OPEN'));
  assert.deepEqual(vault.merge(stale.salt, stale.content, PASS), { pushPending: true });
  assert.equal(bridge.fetchSalt(name), salt, 'the vault\'s own key and salt');
  assert.equal(bridge.checkKey(name, 'new pass'), true);
  assert.equal(vault.locked, false);
  assert.deepEqual(names(vault.list()), ['mail']);

  // A copy whose change is the later one brings its passphrase, as before.
  const elsewhere = uniqueName('elsewhere');
  assert.equal(bridge.createDbFromRemote(elsewhere, bridge.fetchSalt(name), bridge.fetchEncrypted(name)), true);
  assert.equal(extra.changePassphrase(elsewhere, 'new pass', 'newest'), true);
  const newer = { salt: bridge.fetchSalt(elsewhere), content: bridge.fetchEncrypted(elsewhere) };
  vault.merge(newer.salt, newer.content, 'newest');
  assert.equal(bridge.fetchSalt(name), newer.salt);
  assert.equal(bridge.checkKey(name, 'newest'), true);
  vault.lock();
});

test('merge: by the vault\'s key when the salt is its own, by the remote passphrase otherwise', () => {
  const name = newDatabase({ mail: { username: 'ada' } });
  const vault = openVault(name, PASS, { lockAfterMs: 0 });

  // A copy of the same salt and key, changed on its own.
  const copy = uniqueName('copy');
  assert.equal(bridge.createDbFromRemote(copy, bridge.fetchSalt(name), bridge.fetchEncrypted(name)), true);
  createEntry(copy, 'from the copy');
  assert.equal(bridge.fetchSalt(copy), bridge.fetchSalt(name));
  assert.deepEqual(vault.merge(bridge.fetchSalt(copy), bridge.fetchEncrypted(copy)), { pushPending: false });
  assert.deepEqual(names(vault.list()), ['from the copy', 'mail']);
  vault.create('local', {});
  assert.deepEqual(vault.merge(bridge.fetchSalt(copy), bridge.fetchEncrypted(copy), null), { pushPending: true });

  // A copy under another passphrase and salt.
  const remote = newDatabase({ remote: { username: 'r' } }, 'remote passphrase');
  const remoteSalt = bridge.fetchSalt(remote);
  const remoteContent = bridge.fetchEncrypted(remote);
  const junk = uniqueName('junk');
  bridge.writeData(junk, 'remote passphrase', 'no database');
  const bytes = fileBytes(name);
  const refusals = [
    [[remoteSalt, remoteContent], 'ERR_OMBRIX_CANNOT_OPEN'],
    [[remoteSalt, remoteContent, 'wrong'], 'ERR_OMBRIX_CANNOT_OPEN'],
    [['AAAA', remoteContent, 'remote passphrase'], 'ERR_OMBRIX_CANNOT_OPEN'],
    [[bridge.fetchSalt(name), bridge.fetchEncrypted(name).slice(0, 40)], 'ERR_OMBRIX_CANNOT_OPEN'],
    [[bridge.fetchSalt(junk), bridge.fetchEncrypted(junk), 'remote passphrase'], 'ERR_OMBRIX_REMOTE_DOCUMENT'],
    [['not base64!', remoteContent, 'remote passphrase'], 'ERR_OMBRIX_BAD_BASE64'],
    [[remoteSalt, 'AAAA\nAAAA', 'remote passphrase'], 'ERR_OMBRIX_BAD_BASE64'],
  ];
  for (const [args, code] of refusals) {
    assert.throws(() => vault.merge(...args), coded(code), `${code} ${args[2]}`);
  }
  assert.deepEqual(fileBytes(name), bytes, 'a refused merge writes nothing');
  assert.equal(vault.locked, false);

  const other = openVault(name, PASS, { lockAfterMs: 0 });
  assert.deepEqual(vault.merge(remoteSalt, remoteContent, new TextEncoder().encode('remote passphrase')),
    { pushPending: true });
  assert.equal(bridge.fetchSalt(name), remoteSalt);
  assert.equal(bridge.checkKey(name, 'remote passphrase'), true);
  assert.deepEqual(names(vault.list()), ['from the copy', 'local', 'mail', 'remote']);
  vault.update('remote', { username: 'changed' });
  assert.equal(fetched(name, 'remote', 'remote passphrase').data.properties.username, 'changed');
  assert.throws(() => other.list(), coded('ERR_OMBRIX_LOCKED'), 'the old key no longer fits');

  // Merged both ways, the two agree and nothing is left to push.
  const reply = JSON.parse(bridge.mergeDb(remote, 'remote passphrase', 'remote passphrase',
    bridge.fetchSalt(name), bridge.fetchEncrypted(name)));
  assert.equal(reply.status, 'success');
  assert.deepEqual(vault.merge(bridge.fetchSalt(remote), bridge.fetchEncrypted(remote)), { pushPending: false });
  vault.lock();
});

function spawnChild(args) {
  const proc = spawn(process.execPath, [child, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  proc.stdout.on('data', (chunk) => { stdout += chunk; });
  proc.stderr.on('data', (chunk) => { stderr += chunk; });
  const ready = new Promise((resolve, reject) => {
    proc.stdout.on('data', () => { if (stdout.startsWith('ready\n')) resolve(); });
    proc.on('exit', (code) => reject(new Error(`${args[0]} exited (${code}) before it was ready: ${stderr}`)));
  });
  const exited = new Promise((resolve) => {
    proc.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
  return { proc, ready, exited };
}

test('merge reads a remote copy of many pieces, in the main thread and in the promise API\'s worker', async () => {
  // The module reads a remote text 64 Ki characters at a time: a copy of
  // 2,000 entries takes several pieces.
  const name = uniqueName('vault-large');
  const vault = openVault(name, PASS, { create: true, lockAfterMs: 0 });
  vault.createMany(Array.from({ length: 2000 },
    (_, i) => ({ name: `entry ${i}`, properties: { username: `user ${i}`, password: `pw ${i}` } })));
  const copy = uniqueName('vault-large-copy');
  assert.equal(bridge.createDbFromRemote(copy, bridge.fetchSalt(name), bridge.fetchEncrypted(name)), true);
  createEntry(copy, 'from the copy');
  const content = bridge.fetchEncrypted(copy);
  assert.ok(content.length > 4 * 65536, `${content.length} characters`);
  assert.deepEqual(vault.merge(bridge.fetchSalt(copy), content), { pushPending: false });
  assert.equal(vault.list().length, 2001);

  const client = createClient();
  try {
    const promised = await client.openVault(copy, PASS, { lockAfterMs: 0 });
    vault.create('from the vault', {});
    const salt = bridge.fetchSalt(name);
    assert.deepEqual(await promised.merge(salt, bridge.fetchEncrypted(name)), { pushPending: false });
    assert.ok((await promised.get('from the vault')) !== null);
  } finally {
    await client.close();
  }
});

test('two vaults in two processes and createEntry in a third, writing at once, lose nothing', async () => {
  const name = newDatabase();
  const writers = [
    spawnChild(['vault-add', name, PASS, 'first', '40']),
    spawnChild(['vault-add', name, PASS, 'second', '40']),
    spawnChild(['command-add', name, PASS, 'third', '8']),
  ];
  try {
    await Promise.all(writers.map((writer) => writer.ready));
    for (const writer of writers) writer.proc.stdin.end('go\n');
    const results = await Promise.all(writers.map((writer) => writer.exited));
    for (const { code, stdout, stderr } of results) assert.equal(code, 0, `${stdout}${stderr}`);
  } finally {
    for (const { proc } of writers) if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
  }

  const expected = [
    ...Array.from({ length: 40 }, (_, i) => `first-${i}`),
    ...Array.from({ length: 40 }, (_, i) => `second-${i}`),
    ...Array.from({ length: 8 }, (_, i) => `third-${i}`),
  ].sort();
  const vault = openVault(name, PASS, { lockAfterMs: 0 });
  assert.deepEqual(names(vault.list()), expected);
  const { log } = documentOf(name);
  assert.equal(log.length, expected.length);
  log.slice(1).forEach((record, i) => assert.equal(record.parent_id, log[i].id));
  vault.lock();
});

test('lock() wipes the vault for good; every method of a locked vault throws ERR_OMBRIX_LOCKED', () => {
  const name = newDatabase({ mail: { username: 'ada' } });
  const vault = openVault(name, PASS);
  assert.equal(vault.locked, false);
  vault.lock();
  assert.equal(vault.locked, true);
  vault.lock();
  assert.equal(vault.locked, true);
  assert.equal(vault.name, name);
  const bytes = fileBytes(name);
  const calls = {
    list: [], search: ['mail'], get: ['mail'], create: ['x', {}], createMany: [[{ name: 'x', properties: {} }]],
    update: ['mail', {}], remove: ['mail'], rename: ['mail', 'x'], history: ['mail'],
    merge: [bridge.fetchSalt(name), bridge.fetchEncrypted(name), PASS], changePassphrase: [PASS, 'next'],
    totp: ['mail'], audit: [],
  };
  assert.deepEqual(Object.keys(calls), METHODS.filter((method) => method !== 'lock'));
  for (const [method, args] of Object.entries(calls)) {
    assert.throws(() => vault[method](...args), coded('ERR_OMBRIX_LOCKED'), method);
  }
  assert.deepEqual(fileBytes(name), bytes);
  assert.equal(vault.locked, true);
});

test('lockAfterMs: an idle vault locks itself, calls keep it open, 0 never locks', async () => {
  const name = newDatabase({ mail: { username: 'ada' } });
  const warnings = [];
  const onWarning = (warning) => warnings.push(warning);
  process.on('warning', onWarning);
  try {
    const quick = openVault(name, PASS, { lockAfterMs: 50 });
    const never = openVault(name, PASS, { lockAfterMs: 0 });
    // Beyond what one Node timer can wait.
    const long = openVault(name, PASS, { lockAfterMs: 2 ** 32 });
    const kept = openVault(name, PASS, { lockAfterMs: 1500 });
    for (let i = 0; i < 8; i += 1) {
      await sleep(250);
      assert.deepEqual(names(kept.list()), ['mail']);
    }
    assert.equal(kept.locked, false, 'calls restart the idle time');
    assert.equal(quick.locked, true);
    assert.throws(() => quick.get('mail'), coded('ERR_OMBRIX_LOCKED'));
    assert.equal(never.locked, false);
    assert.deepEqual(names(never.list()), ['mail']);
    assert.equal(long.locked, false);
    assert.deepEqual(names(long.list()), ['mail']);
    await sleep(2000);
    assert.equal(kept.locked, true);
    assert.throws(() => kept.list(), coded('ERR_OMBRIX_LOCKED'));
    assert.equal(never.locked, false);
    never.lock();
    long.lock();
    assert.deepEqual(warnings.map((warning) => warning.name), []);
  } finally {
    process.off('warning', onWarning);
  }
});

// A stand-in for the native vault module that logs what the JavaScript
// side asks of it, to watch the idle timer: its vault locks itself when
// asked after its idle time, as the native one does.
function loggingNative() {
  const log = [];
  let handle = null;
  const native = {
    open(name, passphrase, create, secretProperties, lockAfterMs) {
      log.push(['open', name, passphrase, create, secretProperties, lockAfterMs]);
      let locked = false;
      let used = performance.now();
      handle = {
        get locked() { return locked; },
        idleRemainingMs() {
          log.push('idleRemainingMs');
          if (locked) return -1;
          if (lockAfterMs === 0) return Infinity;
          const remaining = lockAfterMs - (performance.now() - used);
          if (remaining > 0) return remaining;
          locked = true;
          log.push('locked when due');
          return -1;
        },
        isLocked: () => locked,
        lock() { locked = true; log.push('lock'); },
        list() {
          log.push('list');
          if (locked) throw Object.assign(new Error('locked'), { code: 'ERR_OMBRIX_LOCKED' });
          used = performance.now();
          return '[]';
        },
      };
      return handle;
    },
  };
  return { native, log, handle: () => handle };
}

test('the idle timer wipes the key when it is due, with no call, and then stops', async () => {
  const { createVaultApi } = require('../../lib/vault-api.js');
  const cases = [
    { options: { lockAfterMs: 50 }, lockedAfterWait: true },
    { options: { lockAfterMs: 0 }, lockedAfterWait: false },
    { options: { lockAfterMs: 50, secretProperties: ['pin'], create: true }, lockedAfterWait: true },
    { options: { lockAfterMs: 2 ** 32 }, lockedAfterWait: false },
  ];
  for (const { options, lockedAfterWait } of cases) {
    const { native, log, handle } = loggingNative();
    const vault = createVaultApi(native).openVault('db', 'pw', options);
    assert.deepEqual(log[0], ['open', 'db', 'pw', options.create ?? false,
      options.secretProperties ?? ['password', 'notes', 'totp'], options.lockAfterMs]);
    await sleep(20);
    assert.deepEqual(vault.list(), []);
    await sleep(300);
    // Not asked through the vault, whose getter would lock it itself.
    assert.equal(handle().locked, lockedAfterWait, JSON.stringify(options));
    const asked = log.filter((item) => item === 'idleRemainingMs').length;
    await sleep(100);
    assert.equal(log.filter((item) => item === 'idleRemainingMs').length, asked, 'no timer once locked or never due');
    if (lockedAfterWait) assert.equal(log.at(-1), 'locked when due');
    vault.lock();
  }
});

function runChild(args, timeout) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [child, ...args]);
    let output = '';
    proc.stdout.on('data', (chunk) => { output += chunk; });
    proc.stderr.on('data', (chunk) => { output += chunk; });
    const guard = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`${args[0]} did not exit within ${timeout} ms: ${output}`));
    }, timeout);
    proc.on('exit', (code) => {
      clearTimeout(guard);
      resolve({ code, output });
    });
  });
}

test('a process that ends with a vault open (lockAfterMs by default) exits normally', async () => {
  const name = newDatabase({ mail: {} });
  const modes = ['open-and-return', 'open-async-and-return'];
  const results = await Promise.all(modes.map((mode) => runChild([mode, name, PASS], 10000)));
  for (const [index, { code, output }] of results.entries()) {
    assert.deepEqual({ code, output }, { code: 0, output: 'opened\n' }, modes[index]);
  }
});

// The promise API's vaults.

const client = createClient({ modulePath, extraModulePath, vaultModulePath: vaultModulePath ?? undefined });
test.after(() => client.close());

async function outcome(promise) {
  assert.ok(promise instanceof Promise);
  try {
    return { value: await promise };
  } catch (error) {
    return { error: { class: error.constructor.name, code: error.code } };
  }
}

function syncOutcome(call) {
  try {
    return { value: call() };
  } catch (error) {
    return { error: { class: error.constructor.name, code: error.code } };
  }
}

// Times and record ids differ between two runs; the rest must not.
function withoutTimes(value) {
  return JSON.parse(JSON.stringify(value, (key, member) => (['edited', 't'].includes(key) ? 'time' : member)));
}

test('client.openVault: a frozen vault of promise methods with the answers and errors of the synchronous vault', async () => {
  const steps = [
    ['list', []], ['create', ['mail', { username: 'ada', password: 'pw' }]], ['get', ['mail']],
    ['get', ['none']], ['create', ['mail', {}]], ['create', ['', {}]], ['create', ['x', { pin: 1 }]],
    ['create', ['x', { method() {} }]], ['create', [7, {}]],
    ['update', ['mail', { username: 'bob' }]], ['update', ['none', {}]],
    ['createMany', [[{ name: 'a', properties: { url: 'u' } }, { name: 'b', properties: {} }]]],
    ['createMany', [[{ name: 'a', properties: {} }]]], ['createMany', ['x']],
    ['search', ['BOB']], ['search', ['pw']], ['search', [null]],
    ['rename', ['a', 'c']], ['rename', ['none', 'd']], ['rename', ['b', 'c']],
    ['remove', ['b']], ['remove', ['b']], ['history', ['a']], ['history', ['mail']],
    ['merge', ['not base64!', 'AAAA']], ['merge', ['AAAA', 7]],
    ['changePassphrase', ['wrong', 'x']], ['changePassphrase', [PASS, new TextEncoder().encode('bytes')]],
    ['list', []], ['changePassphrase', [new TextEncoder().encode('bytes'), PASS]],
    ['lock', []], ['lock', []], ['list', []], ['get', ['mail']],
  ];
  const syncName = newDatabase();
  const asyncName = newDatabase();
  const syncVault = openVault(syncName, PASS);
  const asyncVault = await client.openVault(asyncName, PASS);

  assert.ok(Object.isFrozen(asyncVault));
  assert.deepEqual(Object.keys(asyncVault), ['name', 'isLocked', ...METHODS]);
  assert.equal(asyncVault.name, asyncName);
  assert.equal(await asyncVault.isLocked(), false);

  for (const [method, args] of steps) {
    const expected = syncOutcome(() => syncVault[method](...args));
    const actual = await outcome(asyncVault[method](...args));
    assert.deepEqual(withoutTimes(actual), withoutTimes(expected), `${method} ${JSON.stringify(args)}`);
  }
  assert.equal(await asyncVault.isLocked(), true);
  assert.deepEqual(JSON.parse(bridge.fetchEntries(asyncName, PASS)).data,
    JSON.parse(bridge.fetchEntries(syncName, PASS)).data);
});

test('vault calls run in call order with every other call of the client', async () => {
  const name = newDatabase();
  const vault = await client.openVault(name, PASS);
  const calls = [
    client.createEntry(name, PASS, JSON.stringify({ entry_name: 'mail', username: 'ada' })),
    vault.get('mail'),
    vault.create('bank', { username: 'bob' }),
    client.fetchEntries(name, PASS),
    vault.create('refused', { pin: 1 }),
    vault.get(7),
    client.extra.removeEntry(name, PASS, 'bank'),
    vault.list(),
    client.openVault(name, 'wrong'),
    client.extra.changePassphrase(name, PASS, 'next'),
    vault.list(),
    vault.isLocked(),
  ];
  const settled = [];
  calls.forEach((call, index) => call.then(() => settled.push(index), () => settled.push(index)));
  const outcomes = await Promise.allSettled(calls);
  assert.deepEqual(settled, calls.map((_, index) => index));

  assert.equal(JSON.parse(outcomes[0].value).status, 'success');
  assert.equal(outcomes[1].value.properties.username, 'ada');
  assert.equal(outcomes[2].value.name, 'bank');
  assert.deepEqual(JSON.parse(outcomes[3].value).data, ['bank', 'mail']);
  assert.equal(outcomes[4].reason.code, 'ERR_OMBRIX_INVALID_ENTRY');
  assert.ok(outcomes[5].reason instanceof TypeError);
  assert.equal(outcomes[5].reason.code, 'ERR_INVALID_ARG_TYPE');
  assert.ok(outcomes[5].reason.stack.includes(__filename), 'the stack shows where the call was made');
  assert.equal(JSON.parse(outcomes[6].value).status, 'success');
  assert.deepEqual(names(outcomes[7].value), ['mail']);
  assert.equal(outcomes[8].reason.code, 'ERR_OMBRIX_CANNOT_OPEN');
  assert.equal(outcomes[9].value, true);
  assert.equal(outcomes[10].reason.code, 'ERR_OMBRIX_LOCKED', 'the passphrase was changed elsewhere');
  assert.equal(outcomes[10].reason.constructor, Error);
  assert.equal(outcomes[11].value, true);
});

test('the promise API\'s vault: open refusals, the idle lock in the worker, and a closed client', async () => {
  await assert.rejects(client.openVault(uniqueName('missing'), PASS), coded('ERR_OMBRIX_NOT_FOUND'));
  await assert.rejects(client.openVault('a', PASS, { lockAfterMs: -5 }),
    { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' });
  await assert.rejects(client.openVault('a', 5), invalidArgType);
  const created = uniqueName('async-created');
  const vault = await client.openVault(created, new TextEncoder().encode(PASS), { create: true, lockAfterMs: 50 });
  assert.equal(bridge.checkKey(created, PASS), true);
  await sleep(300);
  assert.equal(await vault.isLocked(), true);
  await assert.rejects(vault.list(), coded('ERR_OMBRIX_LOCKED'));

  const own = createClient({ modulePath, extraModulePath, vaultModulePath: vaultModulePath ?? undefined });
  const open = await own.openVault(created, PASS, { lockAfterMs: 0 });
  assert.deepEqual(await open.list(), []);
  await own.close();
  assert.equal(await open.isLocked(), true, 'the vault went with the worker');
  await assert.rejects(open.list(), coded('ERR_OMBRIX_LOCKED'));
  assert.equal(await open.lock(), undefined);
  // The client itself goes on with a new worker.
  assert.equal(await own.checkKey(created, PASS), true);
  const reopened = await own.openVault(created, PASS);
  assert.equal(await reopened.isLocked(), false);
  await own.close();
});
