'use strict';
// The companion commands (ombrixbridge/extra): removeEntry, renameEntry,
// changePassphrase and entryHistory. Their replies and errors, what they
// write (and that a refusal writes nothing), how removals, renames and a new
// passphrase travel through mergeDb, the history across devices, the write
// lock against a racing writer, and the same commands in the promise API.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const nodeGypBuild = require('node-gyp-build');
const { bridge, modulePath, extraModulePath, uniqueName, dbPath, listTree } = require('./helpers');
const { createClient } = require('ombrixbridge/async');

const extra = require(extraModulePath);
const PASS = 'correct horse';

function createEntry(name, entryName, password, passphrase = PASS) {
  const reply = JSON.parse(bridge.createEntry(name, passphrase,
    JSON.stringify({ entry_name: entryName, password })));
  assert.equal(reply.status, 'success', JSON.stringify(reply));
}

function editEntry(name, entryName, password, passphrase = PASS) {
  const reply = JSON.parse(bridge.editEntry(name, passphrase,
    JSON.stringify({ entry_name: entryName, password })));
  assert.equal(reply.status, 'success', JSON.stringify(reply));
}

// A database holding "mail" (password "pw-mail") and "bank" ("pw-bank").
function vault(label = 'vault') {
  const name = uniqueName(label);
  assert.equal(bridge.createDB(name, PASS), true);
  createEntry(name, 'mail', 'pw-mail');
  createEntry(name, 'bank', 'pw-bank');
  return name;
}

function names(name, passphrase = PASS) {
  return JSON.parse(bridge.fetchEntries(name, passphrase)).data;
}

function documentOf(name, passphrase = PASS) {
  return JSON.parse(bridge.readData(name, passphrase));
}

function history(name, entryName, passphrase = PASS) {
  const reply = JSON.parse(extra.entryHistory(name, passphrase, entryName));
  assert.equal(reply.status, 'success', JSON.stringify(reply));
  return reply.data;
}

function fileBytes(name) {
  return fs.readFileSync(dbPath(name));
}

// The reply fetchEntry gives for a name it cannot find: the companions
// answer a missing entry exactly as it does.
function notFound(name, entryName) {
  return bridge.fetchEntry(name, PASS, entryName);
}

const DB_ERROR = { error: 'Could not access database', status: 'error', type: 'db_error' };

test('argument counts and types are checked first, with fixed TypeError texts', () => {
  const calls = [
    ['removeEntry', ['a', 'b', 'c']],
    ['renameEntry', ['a', 'b', 'c', 'd']],
    ['changePassphrase', ['a', 'b', 'c']],
    ['entryHistory', ['a', 'b', 'c']],
  ];
  const ordinals = ['First', 'Second', 'Third', 'Fourth'];
  const before = listTree();
  for (const [command, good] of calls) {
    const count = good.length;
    for (const args of [[], good.slice(0, -1), [...good, 'e']]) {
      assert.throws(() => extra[command](...args),
        { name: 'TypeError', message: `${command} takes ${count} arguments` }, command);
    }
    for (let i = 0; i < count; i += 1) {
      for (const wrong of [1, null, undefined, {}, Symbol('s')]) {
        const args = [...good];
        args[i] = wrong;
        assert.throws(() => extra[command](...args),
          { name: 'TypeError', message: `${ordinals[i]} argument should be a string` },
          `${command} argument ${i}`);
      }
    }
  }
  assert.deepEqual(listTree(), before);
});

test('failures without a reply are Errors with codes, and write nothing', () => {
  const before = listTree();
  for (const [command, args] of [
    ['removeEntry', ['../x', PASS, 'mail']],
    ['renameEntry', ['a/../../x', PASS, 'mail', 'post']],
    ['changePassphrase', ['..', PASS, 'new']],
    ['entryHistory', ['x\0y', PASS, 'mail']],
  ]) {
    assert.throws(() => extra[command](...args),
      (error) => error.constructor === Error && error.code === 'ERR_OMBRIX_INVALID_NAME', command);
  }
  assert.deepEqual(listTree(), before);
});

test('removeEntry: replies, and a refusal leaves the file untouched', () => {
  const name = vault();
  const missing = uniqueName('missing');
  const cases = [
    [[name, PASS, 'nope'], JSON.parse(notFound(name, 'nope'))],
    [[name, 'wrong', 'mail'], DB_ERROR],
    [[missing, PASS, 'mail'], DB_ERROR],
  ];
  for (const [args, expected] of cases) {
    const before = fs.existsSync(dbPath(args[0])) ? fileBytes(args[0]) : null;
    assert.deepEqual(JSON.parse(extra.removeEntry(...args)), expected, JSON.stringify(args));
    assert.deepEqual(fs.existsSync(dbPath(args[0])) ? fileBytes(args[0]) : null, before);
  }
  assert.equal(fs.existsSync(dbPath(missing)), false);
  assert.equal(JSON.parse(notFound(name, 'nope')).type, 'entry_does_not_exist');

  const kept = documentOf(name).entries.mail;
  assert.equal(extra.removeEntry(name, PASS, 'mail'), '{"data": "mail", "status": "success"}');
  assert.deepEqual(names(name), ['bank']);
  const { log } = documentOf(name);
  const last = log[log.length - 1];
  assert.equal(last.action, 'REMOVE');
  assert.equal(last.entry_name, 'mail');
  assert.deepEqual(last.entry, kept);
  assert.equal(last.parent_id, log[log.length - 2].id);
  // Removed once, it is gone: a second removal is refused.
  assert.equal(JSON.parse(extra.removeEntry(name, PASS, 'mail')).type, 'entry_does_not_exist');
});

test('renameEntry: replies, and one REMOVE and ADD with the same properties', () => {
  const name = vault();
  const cases = [
    [[name, PASS, 'nope', 'post'], JSON.parse(notFound(name, 'nope'))],
    // The old name is checked before the new one.
    [[name, PASS, 'nope', 'bank'], JSON.parse(notFound(name, 'nope'))],
    [[name, PASS, 'mail', 'bank'], {
      error: 'An entry with name "bank" already exists in database "".',
      status: 'error', type: 'entry_already_exists' }],
    [[name, PASS, 'mail', 'mail'], {
      error: 'An entry with name "mail" already exists in database "".',
      status: 'error', type: 'entry_already_exists' }],
    [[name, 'wrong', 'mail', 'post'], DB_ERROR],
    [[uniqueName('missing'), PASS, 'mail', 'post'], DB_ERROR],
  ];
  const before = fileBytes(name);
  for (const [args, expected] of cases) {
    assert.deepEqual(JSON.parse(extra.renameEntry(...args)), expected, JSON.stringify(args));
  }
  assert.deepEqual(fileBytes(name), before);

  const old = documentOf(name);
  assert.equal(extra.renameEntry(name, PASS, 'mail', 'post \u2028 "x"'),
    '{"data": "post \\u2028 \\"x\\"", "status": "success"}');
  assert.deepEqual(names(name), ['bank', 'post \u2028 "x"']);
  const now = documentOf(name);
  assert.equal(now.log.length, old.log.length + 2);
  const [removal, addition] = now.log.slice(-2);
  assert.deepEqual([removal.action, removal.entry_name, removal.entry],
    ['REMOVE', 'mail', old.entries.mail]);
  assert.deepEqual([addition.action, addition.entry_name],
    ['ADD', 'post \u2028 "x"']);
  assert.deepEqual(addition.entry, { ...old.entries.mail, name: 'post \u2028 "x"' });
  assert.deepEqual(now.entries['post \u2028 "x"'], addition.entry);
  assert.equal(addition.parent_id, removal.id);
});

test('changePassphrase: the same document under a new salt; the old passphrase is refused', () => {
  const name = vault();
  const text = bridge.readData(name, PASS);
  const salt = bridge.fetchSalt(name);
  const missing = uniqueName('missing');

  const before = fileBytes(name);
  assert.equal(extra.changePassphrase(name, 'wrong', 'new'), false);
  assert.deepEqual(fileBytes(name), before);
  assert.equal(extra.changePassphrase(missing, PASS, 'new'), false);
  assert.equal(fs.existsSync(dbPath(missing)), false);
  // A file whose content is no JSON text is no database to re-seal.
  const notJson = uniqueName('text');
  bridge.writeData(notJson, PASS, 'plain text');
  const plain = fileBytes(notJson);
  assert.equal(extra.changePassphrase(notJson, PASS, 'new'), false);
  assert.deepEqual(fileBytes(notJson), plain);

  // Sealed data that is no database document is re-sealed as it is.
  const data = uniqueName('data');
  bridge.writeData(data, PASS, '{"a": [1, 2]}');
  assert.equal(extra.changePassphrase(data, PASS, 'new'), true);
  assert.equal(bridge.readData(data, 'new'), '{"a": [1, 2]}');

  // A database: the same document, which now remembers when its passphrase
  // changed (after "name", as the document's writer puts it).
  const changedAt = Date.now() * 1000;
  assert.equal(extra.changePassphrase(name, PASS, 'new passphrase'), true);
  const changed = bridge.readData(name, 'new passphrase');
  const [, head, micros] = /^(.*), "passphrase_changed": "([0-9]+)"\}$/s.exec(changed) ?? [];
  assert.equal(`${head}}`, text);
  assert.ok(Math.abs(Number(micros) - changedAt) < 60e6, micros);
  assert.notEqual(bridge.fetchSalt(name), salt);
  assert.equal(bridge.checkKey(name, PASS), false);
  assert.equal(bridge.readData(name, PASS), '');
  assert.equal(JSON.parse(bridge.fetchEntries(name, PASS)).type, 'invalid');
  assert.deepEqual(names(name, 'new passphrase'), ['bank', 'mail']);
  // The same passphrase again re-seals under a fresh salt.
  const salted = bridge.fetchSalt(name);
  assert.equal(extra.changePassphrase(name, 'new passphrase', 'new passphrase'), true);
  assert.notEqual(bridge.fetchSalt(name), salted);
  assert.equal(bridge.readData(name, 'new passphrase').replace(/"[0-9]+"\}$/, ''),
    changed.replace(/"[0-9]+"\}$/, ''));
});

test('entryHistory: replies, and every record of the name in log order', () => {
  const name = vault();
  assert.deepEqual(JSON.parse(extra.entryHistory(name, 'wrong', 'mail')), DB_ERROR);
  assert.deepEqual(JSON.parse(extra.entryHistory(uniqueName('missing'), PASS, 'mail')), DB_ERROR);
  assert.deepEqual(JSON.parse(extra.entryHistory(name, PASS, 'never')), { data: [], status: 'success' });

  editEntry(name, 'mail', 'pw-2');
  assert.equal(JSON.parse(extra.renameEntry(name, PASS, 'mail', 'post')).status, 'success');
  createEntry(name, 'mail', 'pw-3');
  const before = fileBytes(name);
  const records = history(name, 'mail');
  assert.deepEqual(fileBytes(name), before);  // reads only

  assert.deepEqual(records.map((r) => [r.action, r.entry.properties.password]),
    [['ADD', 'pw-mail'], ['UPDATE', 'pw-2'], ['REMOVE', 'pw-2'], ['ADD', 'pw-3']]);
  for (const record of records) assert.deepEqual(Object.keys(record), ['action', 'entry', 't']);
  // Exactly the log's records under this name, in the log's text form.
  const log = documentOf(name).log.filter((r) => r.entry_name === 'mail');
  assert.deepEqual(records, log.map(({ action, entry, t }) => ({ action, entry, t })));
  assert.deepEqual(history(name, 'post').map((r) => r.action), ['ADD']);
  assert.deepEqual(history(name, 'bank').map((r) => r.entry.properties.password), ['pw-bank']);
});

// Devices keeping one database in step through one remote copy.
function remote() {
  const place = { salt: '', content: '' };
  return {
    push(device) {
      place.salt = bridge.fetchSalt(device);
      place.content = bridge.fetchEncrypted(device);
    },
    // Merges the remote copy in, and pushes when the remote lacks something.
    sync(device, passphrase = PASS, remotePassphrase = passphrase) {
      const reply = JSON.parse(bridge.mergeDb(device, passphrase, remotePassphrase,
        place.salt, place.content));
      assert.equal(reply.status, 'success', JSON.stringify(reply));
      if (reply.push_pending) this.push(device);
      return reply;
    },
    clone() {
      const device = uniqueName('device');
      assert.equal(bridge.createDbFromRemote(device, place.salt, place.content), true);
      return device;
    },
  };
}

test('a removal and a rename on one device reach another through mergeDb and stay', () => {
  const server = remote();
  const a = vault('device-a');
  createEntry(a, 'shop', 'pw-shop');
  server.push(a);
  const b = server.clone();

  assert.equal(JSON.parse(extra.removeEntry(a, PASS, 'bank')).status, 'success');
  assert.equal(JSON.parse(extra.renameEntry(a, PASS, 'mail', 'post')).status, 'success');
  // Meanwhile the other device changes something else.
  createEntry(b, 'news', 'pw-news');
  server.sync(a);
  server.sync(b);
  assert.deepEqual(names(b), ['news', 'post', 'shop']);
  assert.equal(JSON.parse(bridge.fetchEntry(b, PASS, 'post')).data.properties.password, 'pw-mail');

  // Further rounds, each device changing and syncing: nothing comes back.
  for (let round = 0; round < 2; round += 1) {
    editEntry(a, 'shop', `pw-a-${round}`);
    server.sync(a);
    editEntry(b, 'news', `pw-b-${round}`);
    server.sync(b);
    server.sync(a);
  }
  assert.deepEqual(names(a), ['news', 'post', 'shop']);
  assert.deepEqual(names(b), names(a));
  assert.equal(bridge.readData(a, PASS), bridge.readData(b, PASS));
  // A device that still holds the old copy gets the removal too.
  const stale = server.clone();
  server.sync(stale);
  assert.deepEqual(names(stale), ['news', 'post', 'shop']);
});

test('after changePassphrase, the new passphrase reaches another device through a merge', () => {
  const server = remote();
  const a = vault('device-a');
  server.push(a);
  const b = server.clone();
  createEntry(b, 'news', 'pw-news');

  assert.equal(extra.changePassphrase(a, PASS, 'new passphrase'), true);
  server.push(a);
  // The old passphrase no longer opens the remote copy.
  assert.deepEqual(JSON.parse(bridge.mergeDb(b, PASS, PASS, bridge.fetchSalt(a),
    bridge.fetchEncrypted(a))).passphrase_conflict, true);
  // With the new one as remote passphrase, the local file takes it.
  server.sync(b, PASS, 'new passphrase');
  assert.equal(bridge.checkKey(b, PASS), false);
  assert.deepEqual(names(b, 'new passphrase'), ['bank', 'mail', 'news']);
  server.sync(a, 'new passphrase');
  assert.deepEqual(names(a, 'new passphrase'), ['bank', 'mail', 'news']);
});

test('the history lists every version in order after edits on two devices and a merge', () => {
  const server = remote();
  const a = vault('device-a');
  server.push(a);
  const b = server.clone();
  // Alternating edits without syncing in between, then both merge.
  editEntry(a, 'mail', 'a-1');
  editEntry(b, 'mail', 'b-1');
  editEntry(a, 'mail', 'a-2');
  editEntry(b, 'bank', 'b-bank');
  editEntry(b, 'mail', 'b-2');
  server.sync(a);
  server.sync(b);
  server.sync(a);

  const expected = ['pw-mail', 'a-1', 'b-1', 'a-2', 'b-2'];
  for (const device of [a, b]) {
    const records = history(device, 'mail');
    assert.deepEqual(records.map((r) => r.entry.properties.password), expected);
    assert.deepEqual(records.map((r) => r.action), ['ADD', 'UPDATE', 'UPDATE', 'UPDATE', 'UPDATE']);
    const times = records.map((r) => BigInt(r.t));
    assert.deepEqual([...times].sort((x, y) => (x < y ? -1 : x > y ? 1 : 0)), times);
  }

  // Restoring a version is an edit with its properties.
  const restored = history(a, 'mail')[1].entry.properties;
  assert.equal(JSON.parse(bridge.editEntry(a, PASS,
    JSON.stringify({ entry_name: 'mail', ...restored }))).status, 'success');
  assert.equal(JSON.parse(bridge.fetchEntry(a, PASS, 'mail')).data.properties.password, 'a-1');
  // And after a removal, a creation with them.
  assert.equal(JSON.parse(extra.removeEntry(a, PASS, 'bank')).status, 'success');
  const lost = history(a, 'bank').findLast((r) => r.action === 'REMOVE').entry.properties;
  createEntry(a, 'bank', lost.password);
  assert.equal(JSON.parse(bridge.fetchEntry(a, PASS, 'bank')).data.properties.password, 'b-bank');
});

test('the write lock holds for the companion writers: a race with createEntry loses nothing', async () => {
  const name = vault('race');
  const rounds = 8;
  for (let i = 0; i < rounds; i += 1) createEntry(name, `old-${i}`, `pw-${i}`);
  const client = createClient({ modulePath, extraModulePath });
  try {
    for (let i = 0; i < rounds; i += 1) {
      // The companion call runs in the worker while createEntry runs here.
      const companions = [
        () => client.extra.renameEntry(name, PASS, `old-${i}`, `new-${i}`),
        () => client.extra.removeEntry(name, PASS, `old-${i}`),
        () => client.extra.changePassphrase(name, PASS, PASS),
      ];
      const pending = companions[i % 3]();
      createEntry(name, `sync-${i}`, `pw-sync-${i}`);
      const reply = await pending;
      assert.ok(reply === true || JSON.parse(reply).status === 'success', String(reply));
    }
  } finally {
    await client.close();
  }
  const expected = ['bank', 'mail'];
  for (let i = 0; i < rounds; i += 1) {
    expected.push(`sync-${i}`);
    if (i % 3 === 0) expected.push(`new-${i}`);
    if (i % 3 === 2) expected.push(`old-${i}`);
  }
  const held = names(name);
  assert.deepEqual(held, [...expected].sort());
});

test('the promise API runs the companions in call order with the fourteen', async () => {
  const name = uniqueName('async');
  const client = createClient({ modulePath, extraModulePath });
  try {
    const [created, , renamed, records, removed] = await Promise.all([
      client.createDB(name, PASS),
      client.createEntry(name, PASS, JSON.stringify({ entry_name: 'mail', password: 'pw' })),
      client.extra.renameEntry(name, PASS, 'mail', 'post'),
      client.extra.entryHistory(name, PASS, 'mail'),
      client.extra.removeEntry(name, PASS, 'post'),
    ]);
    assert.equal(created, true);
    assert.equal(renamed, '{"data": "post", "status": "success"}');
    assert.deepEqual(JSON.parse(records).data.map((r) => r.action), ['ADD', 'REMOVE']);
    assert.equal(removed, '{"data": "post", "status": "success"}');
    assert.equal(await client.extra.changePassphrase(name, 'wrong', 'x'), false);
    await assert.rejects(client.extra.renameEntry(name, PASS, 'post'),
      { name: 'TypeError', message: 'renameEntry takes 4 arguments' });
    await assert.rejects(client.extra.entryHistory('../x', PASS, 'mail'),
      { name: 'Error', code: 'ERR_OMBRIX_INVALID_NAME' });
  } finally {
    await client.close();
  }
});

test('a missing companion module fails its calls with a clear error; the fourteen go on', async () => {
  const client = createClient({ modulePath, extraModulePath: '/nonexistent/ombrixbridge_extra.node' });
  try {
    await assert.rejects(client.extra.entryHistory('x', PASS, 'mail'), { code: 'MODULE_NOT_FOUND' });
    assert.equal(await client.databaseExists(uniqueName('none')), false);
  } finally {
    await client.close();
  }
});

test('lib/extra.js loads the companion beside the main module, and names the path when it is missing', (t) => {
  const lib = path.join(__dirname, '..', '..', 'lib');
  if (path.resolve(extraModulePath) !== path.join(lib, 'extra.js')) {
    t.skip('the module under test is not the package build');
    return;
  }
  const main = nodeGypBuild.path(path.join(lib, '..'));
  const companion = path.join(path.dirname(main), 'extra',
    path.basename(main).replace(/^ombrixbridge/, 'ombrixbridge_extra'));
  assert.ok(fs.existsSync(companion), companion);

  // A package root whose build holds the main module only (node-gyp-build
  // reads OMBRIXBRIDGE_PREBUILD as the root to search).
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-extra-'));
  try {
    fs.mkdirSync(path.join(root, 'build', 'Release'), { recursive: true });
    fs.copyFileSync(main, path.join(root, 'build', 'Release', 'ombrixbridge.node'));
    const script = `try { require(${JSON.stringify(path.join(lib, 'extra.js'))}); }
      catch (e) { process.stdout.write(JSON.stringify({ code: e.code, message: e.message })); }`;
    const out = execFileSync(process.execPath, ['-e', script],
      { env: { ...process.env, OMBRIXBRIDGE_PREBUILD: root }, encoding: 'utf8' });
    const { code, message } = JSON.parse(out);
    assert.equal(code, 'ERR_OMBRIX_NO_EXTRA_MODULE');
    assert.ok(message.includes(path.join(root, 'build', 'Release', 'extra', 'ombrixbridge_extra.node')),
      message);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
