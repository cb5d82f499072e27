'use strict';
// Remote copies as a script sees them: fetchEncrypted, createDbFromRemote,
// mergeDb, and two devices keeping one database in step through a remote copy.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { bridge, dataDir, uniqueName, dbPath, listTree, tempFilesIn } = require('./helpers');
const { dump, entry, record, document, hexId } = require('./documents');

const MERGED = '{"passphrase_conflict": false, "push_pending": false, "status": "success"}';
const PUSH_PENDING = '{"passphrase_conflict": false, "push_pending": true, "status": "success"}';
const CONFLICT = '{"passphrase_conflict": true, "push_pending": false, "status": "error"}';
const DB_ERROR = '{"error": "Could not access database", "status": "error", "type": "db_error"}';
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

function fileBytes(name) {
  return fs.readFileSync(dbPath(name));
}

function copyOf(name) {
  return { salt: bridge.fetchSalt(name), content: bridge.fetchEncrypted(name) };
}

// A remote copy of a document text sealed under `passphrase`.
function remoteOf(text, passphrase) {
  const scratch = uniqueName('scratch');
  bridge.writeData(scratch, passphrase, text);
  return copyOf(scratch);
}

function isPlainError(pattern, code) {
  return (error) => error.constructor === Error && pattern.test(error.message) && error.code === code;
}

test('a copy taken out and written back gives the same file', () => {
  const a = uniqueName('original');
  bridge.createDB(a, 'pass');
  bridge.createEntry(a, 'pass', '{"entry_name": "mail", "password": "secret"}');
  bridge.createEntry(a, 'pass', '{"entry_name": "bank"}');
  const copy = copyOf(a);
  assert.match(copy.salt, /^[A-Za-z0-9+/]{22}==$/);
  assert.match(copy.content, BASE64);
  const n = Buffer.byteLength(bridge.readData(a, 'pass'));
  assert.equal(Buffer.from(copy.content, 'base64').length, n + 40);
  assert.deepEqual(Buffer.concat([Buffer.from('OXDB001'), Buffer.from(copy.salt, 'base64'),
    Buffer.from(copy.content, 'base64')]), fileBytes(a));

  const b = uniqueName('copy');
  assert.equal(bridge.createDbFromRemote(b, copy.salt, copy.content), true);
  assert.deepEqual(fileBytes(b), fileBytes(a));
  assert.equal(bridge.fetchEntries(b, 'pass'), '{"data": ["bank", "mail"], "status": "success"}');
  assert.equal(bridge.fetchEntry(b, 'pass', 'mail'), bridge.fetchEntry(a, 'pass', 'mail'));
  // The copy opens with its own passphrase only.
  assert.equal(bridge.fetchEntries(b, 'other'),
    '{"error": "Could not access database", "status": "error", "type": "invalid"}');

  // Written over an existing database, the copy replaces it.
  const existing = uniqueName('existing');
  bridge.createDB(existing, 'mine');
  bridge.createEntry(existing, 'mine', '{"entry_name": "lost"}');
  assert.equal(bridge.createDbFromRemote(existing, copy.salt, copy.content), true);
  assert.deepEqual(fileBytes(existing), fileBytes(a));
  assert.equal(bridge.fetchEntry(existing, 'mine', 'lost'), DB_ERROR);
  assert.equal(bridge.fetchEntries(existing, 'pass'), '{"data": ["bank", "mail"], "status": "success"}');
  assert.deepEqual(tempFilesIn(), []);
});

test('fetchEncrypted of a missing or short file answers without failing', () => {
  fs.mkdirSync(dataDir, { recursive: true });
  assert.equal(bridge.fetchEncrypted(uniqueName('missing')), '');
  const short = uniqueName('short');
  const bytes = Buffer.from('OXDB001' + '0123456789abcdef' + 'tiny');
  fs.writeFileSync(dbPath(short), bytes);
  assert.equal(bridge.fetchEncrypted(short), Buffer.from('tiny').toString('base64'));
  fs.writeFileSync(dbPath(short), bytes.subarray(0, 20));
  assert.equal(bridge.fetchEncrypted(short), '');
  assert.deepEqual(fileBytes(short), bytes.subarray(0, 20));
});

test('createDbFromRemote refuses bad remote input and writes nothing', () => {
  const source = uniqueName('source');
  bridge.createDB(source, 'pass');
  const { salt, content } = copyOf(source);
  const saltBytes = Buffer.from(salt, 'base64');
  const cases = [
    ['content not Base64', salt, '@@@@', /content.*Only base64 data is allowed/, 'BAD_BASE64'],
    ['line break in content', salt, `${content.slice(0, 8)}\n${content.slice(8)}`, /Only base64 data is allowed/, 'BAD_BASE64'],
    ['trailing line break', salt, `${content}\n`, /content.*(Only base64 data is allowed|Excess data after padding)/, 'BAD_BASE64'],
    ['URL-safe "-"', salt, `-${content.slice(1)}`, /Only base64 data is allowed/, 'BAD_BASE64'],
    ['URL-safe "_"', salt, `${content.slice(0, 4)}_${content.slice(5)}`, /Only base64 data is allowed/, 'BAD_BASE64'],
    ['leading padding in salt', `=${salt.slice(1)}`, content, /salt.*Leading padding not allowed/, 'BAD_BASE64'],
    ['salt without padding', salt.slice(0, 22), content, /salt.*Incorrect padding/, 'BAD_BASE64'],
    ['space in salt', ` ${salt}`, content, /salt.*Only base64 data is allowed/, 'BAD_BASE64'],
    ['15-byte salt', saltBytes.subarray(0, 15).toString('base64'), content, /16 bytes/, 'BAD_SALT'],
    ['17-byte salt', Buffer.concat([saltBytes, Buffer.from([1])]).toString('base64'), content, /16 bytes/, 'BAD_SALT'],
    ['empty salt', '', content, /16 bytes/, 'BAD_SALT'],
    // The content is decoded first, so its fault is the one reported.
    ['both bad', '=', '@', /content.*Only base64 data is allowed/, 'BAD_BASE64'],
  ];

  const existing = uniqueName('existing');
  bridge.createDB(existing, 'mine');
  const before = fileBytes(existing);
  for (const [label, badSalt, badContent, message, code] of cases) {
    const fresh = uniqueName('fresh');
    for (const name of [existing, fresh, `${uniqueName('dir')}/db`]) {
      const tree = listTree();
      assert.throws(() => bridge.createDbFromRemote(name, badSalt, badContent),
        isPlainError(message, `ERR_OMBRIX_${code}`), label);
      assert.deepEqual(listTree(), tree, label);
    }
    assert.deepEqual(fileBytes(existing), before, label);
  }
  assert.equal(bridge.checkKey(existing, 'mine'), true);
});

// Long texts are read out of the script's string piece by piece (64 Ki
// characters each): a character beyond ASCII is refused wherever it stands,
// also one whose low byte is an alphabet character, and the string's own
// representation (one or two bytes a character) does not matter.
test('long remote texts: characters beyond ASCII anywhere, two-byte strings', () => {
  const source = uniqueName('source');
  bridge.createDB(source, 'pass');
  bridge.createEntry(source, 'pass', JSON.stringify({ entry_name: 'big', notes: 'n'.repeat(300000) }));
  const { salt, content } = copyOf(source);
  assert.ok(content.length > 4 * 65536);
  const target = uniqueName('target');
  bridge.createDB(target, 'pass');
  const before = fileBytes(target);
  for (const character of ['\u0141', '\u00e9', '\ud800', '\u2b50', '\u0000']) {
    for (const at of [0, 10, 65535, 65536, 70001, content.length - 3]) {
      const damaged = content.slice(0, at) + character + content.slice(at + 1);
      const label = `U+${character.charCodeAt(0).toString(16)} at ${at}`;
      const tree = listTree();
      assert.throws(() => bridge.createDbFromRemote(target, salt, damaged),
        isPlainError(/content.*Only base64 data is allowed/, 'ERR_OMBRIX_BAD_BASE64'), label);
      assert.throws(() => bridge.mergeDb(target, 'pass', 'pass', salt, damaged),
        isPlainError(/content.*Only base64 data is allowed/, 'ERR_OMBRIX_BAD_BASE64'), label);
      assert.deepEqual(listTree(), tree, label);
    }
  }
  assert.deepEqual(fileBytes(target), before);

  // A slice of a two-byte string is itself kept two bytes a character.
  const twoByte = ('\u0141' + content).slice(1);
  assert.equal(bridge.createDbFromRemote(target, salt, twoByte), true);
  assert.deepEqual(fileBytes(target), fileBytes(source));
  assert.equal(bridge.mergeDb(target, 'pass', 'pass', salt, twoByte), MERGED);
});

test('a String.prototype.substring replaced after loading does not change how texts are read', () => {
  const source = uniqueName('source');
  bridge.createDB(source, 'pass');
  bridge.createEntry(source, 'pass', JSON.stringify({ entry_name: 'big', notes: 'n'.repeat(200000) }));
  const { salt, content } = copyOf(source);
  const target = uniqueName('target');
  const original = String.prototype.substring;
  let calls = 0;
  try {
    String.prototype.substring = function () { calls++; return 'AAAA'; };
    assert.equal(bridge.createDbFromRemote(target, salt, content), true);
    assert.deepEqual(fileBytes(target), fileBytes(source));
    assert.equal(bridge.mergeDb(target, 'pass', 'pass', salt, content), MERGED);
  } finally {
    String.prototype.substring = original;
  }
  assert.equal(calls, 0);
  assert.equal(bridge.fetchEntries(target, 'pass'), '{"data": ["big"], "status": "success"}');
});

test('content shorter than a nonce is stored and then opens as a wrong passphrase would', () => {
  const source = uniqueName('source');
  bridge.createDB(source, 'pass');
  const { salt } = copyOf(source);
  for (const bytes of [0, 1, 10, 23, 24, 39]) {
    const name = uniqueName('short');
    const content = Buffer.alloc(bytes, 7).toString('base64');
    assert.equal(bridge.createDbFromRemote(name, salt, content), true);
    assert.deepEqual(fileBytes(name), Buffer.concat([Buffer.from('OXDB001'), Buffer.from(salt, 'base64'), Buffer.alloc(bytes, 7)]));
    assert.equal(bridge.fetchEncrypted(name), content);
    assert.equal(bridge.fetchEntry(name, 'pass', 'x'), DB_ERROR, `${bytes} bytes`);
    assert.equal(bridge.readData(name, 'pass'), '');
  }
});

// Hand-made logs with controlled ids and times (microseconds after T0).
const T0 = 1700000000000000n;
const at = (offset) => String(T0 + BigInt(offset));

function logLine(label, action, name, t, props = {}, parent = '') {
  return record({ action, name, props, id: hexId(label), parent, t: at(t) });
}

// Chains records as the module would have made them, each parented on the one before.
function chain(records, parent = '') {
  let previous = parent;
  return records.map((r) => {
    const linked = { ...r, parent_id: previous };
    previous = r.id;
    return linked;
  });
}

// The entries that replaying `log` gives.
function replay(log) {
  const entries = {};
  for (const r of log) {
    if (r.action === 'REMOVE') delete entries[r.entry_name];
    else entries[r.entry_name] = r.entry;
  }
  return entries;
}

function mergedDocument(log) {
  return dump(document({ edited: log.length ? log[log.length - 1].t : '0', entries: replay(log), log }));
}

// Stores the local document, merges the remote one into it and answers the
// reply together with what the test needs to check afterwards.
function merge({ local, remote, localPass = 'local pass', remotePass = 'remote pass' }) {
  const name = uniqueName('merge');
  bridge.writeData(name, localPass, dump(local));
  const copy = remoteOf(dump(remote), remotePass);
  const reply = bridge.mergeDb(name, localPass, remotePass, copy.salt, copy.content);
  return { name, reply, copy, localPass, remotePass };
}

const SHARED = chain([
  logLine('A', 'ADD', 'p', 1, { password: 'p0' }),
  logLine('B', 'ADD', 'q', 2, { password: 'q0' }),
  logLine('C', 'ADD', 'r', 3, { password: 'r0' }),
  logLine('D', 'ADD', 'x', 4, { password: 'x0' }),
]);

test('mergeDb: both sides went on from a shared start', () => {
  const lastShared = SHARED[SHARED.length - 1].id;
  const [l1, l0, l2, tieA] = chain([
    logLine('L1', 'UPDATE', 'p', 10, { password: 'local' }),
    logLine('L0', 'UPDATE', 'x', 15, { password: 'local-x' }),
    logLine('L2', 'REMOVE', 'r', 30, { password: 'r0' }),
    logLine('tie-a', 'ADD', 's', 40, { username: 'local-s' }),
  ], lastShared);
  const [r0, r1, r2, r4, tieB] = chain([
    logLine('R0', 'REMOVE', 'x', 12, { password: 'x0' }),
    logLine('R1', 'UPDATE', 'p', 20, { password: 'remote' }),
    logLine('R2', 'UPDATE', 'r', 25, { password: 'r2' }),
    // Out of time order inside its own log: the merge sorts by time.
    logLine('R4', 'UPDATE', 'q', 5, { password: 'q-remote' }),
    logLine('tie-b', 'ADD', 'u', 40, { username: 'remote-u' }),
  ], lastShared);
  // Stored names, times and entries are not consulted: only the logs count.
  const stale = { stale: entry('stale') };
  const { name, reply, copy, localPass, remotePass } = merge({
    local: document({ name: 'local-name', edited: at(99), entries: stale, log: [...SHARED, l1, l0, l2, tieA] }),
    remote: document({ name: 'remote-name', edited: at(98), entries: stale, log: [...SHARED, r0, r1, r2, r4, tieB] }),
  });
  assert.equal(reply, PUSH_PENDING);

  // Shared records first, then both sides' own in time order; the equal
  // times at 40 go by id, which puts the local record first.
  const expectedLog = [...SHARED, ...chain([r4, l1, r0, l0, r1, r2, l2, tieA, tieB], lastShared)];
  const text = bridge.readData(name, remotePass);
  assert.equal(text, mergedDocument(expectedLog));

  // The later change won, a removal included, and a removal lost to a later update.
  const merged = JSON.parse(text);
  assert.deepEqual(Object.keys(merged.entries), ['p', 'q', 's', 'u', 'x']);
  assert.equal(merged.entries.p.properties.password, 'remote');
  assert.equal(merged.entries.q.properties.password, 'q-remote');
  assert.equal(merged.entries.x.properties.password, 'local-x');
  assert.equal(merged.edited, at(40));

  // The local file now carries the remote salt and opens with the remote passphrase only.
  assert.equal(bridge.fetchSalt(name), copy.salt);
  assert.equal(bridge.checkKey(name, remotePass), true);
  assert.equal(bridge.checkKey(name, localPass), false);
  assert.equal(bridge.fetchEntry(name, remotePass, 'p'),
    `{"data": ${dump(entry('p', { password: 'remote' }))}, "status": "success"}`);
  assert.deepEqual(tempFilesIn(), []);
});

test('mergeDb: equal logs, prefixes either way, empty and unrelated logs', () => {
  const [a, b, c, d] = SHARED;
  const unrelatedLocal = logLine('X1', 'ADD', 'x', 50, {}, 'parent-x');
  const unrelatedRemote = logLine('Y1', 'ADD', 'y', 60, {}, 'parent-y');
  const cases = [
    ['equal logs', [a, b, c, d], [a, b, c, d], MERGED, [a, b, c, d]],
    ['local is the start of remote', [a, b], [a, b, c, d], MERGED, [a, b, c, d]],
    ['remote is the start of local', [a, b, c, d], [a, b], PUSH_PENDING, [a, b, c, d]],
    ['local empty', [], [a, b], MERGED, [a, b]],
    ['remote empty', [a, b], [], PUSH_PENDING, [a, b]],
    ['both empty', [], [], MERGED, []],
    // Nothing shared: the first record keeps its own parent, the next is chained to it.
    ['unrelated logs', [unrelatedLocal], [unrelatedRemote], PUSH_PENDING,
      [unrelatedLocal, { ...unrelatedRemote, parent_id: unrelatedLocal.id }]],
  ];
  for (const [label, localLog, remoteLog, expectedReply, expectedLog] of cases) {
    // Same passphrase on both sides: the salt still comes from the remote copy.
    const { name, reply, copy } = merge({
      local: document({ name: 'mine', entries: { stale: entry('stale') }, log: localLog }),
      remote: document({ log: remoteLog }),
      localPass: 'same',
      remotePass: 'same',
    });
    assert.equal(reply, expectedReply, label);
    assert.equal(bridge.readData(name, 'same'), mergedDocument(expectedLog), label);
    assert.equal(bridge.fetchSalt(name), copy.salt, label);
  }
});

test('mergeDb answers a remote copy that does not open with the error reply, one that opens to no document with an Error', () => {
  const localText = dump(document({ log: SHARED }));
  const good = remoteOf(dump(document({ log: SHARED })), 'remote pass');
  const goodSalt = Buffer.from(good.salt, 'base64');
  const other = remoteOf(dump(document()), 'remote pass');
  const unknownAction = remoteOf(dump(document({ log: [logLine('Z', 'MOVE', 'p', 1)] })), 'remote pass');
  const cases = [
    ['wrong remote passphrase', 'not the remote pass', good.salt, good.content],
    ['salt of another copy', 'remote pass', other.salt, good.content],
    ['15-byte salt', 'remote pass', goodSalt.subarray(0, 15).toString('base64'), good.content],
    ['17-byte salt', 'remote pass', Buffer.concat([goodSalt, Buffer.alloc(1)]).toString('base64'), good.content],
    ['content shorter than a nonce', 'remote pass', good.salt, Buffer.alloc(10).toString('base64')],
    ['damaged content', 'remote pass', good.salt, `${good.content.slice(0, 40)}${good.content[40] === 'A' ? 'B' : 'A'}${good.content.slice(41)}`],
  ];
  // These open under the remote passphrase, which is right: what they hold
  // is no database document, and a sync loop must not ask for another
  // passphrase because of it.
  const noDocument = [
    ['remote text is no JSON', 'remote pass', ...Object.values(remoteOf('hello', 'remote pass'))],
    ['unknown log action', 'remote pass', unknownAction.salt, unknownAction.content],
  ];
  const name = uniqueName('local');
  bridge.writeData(name, 'local pass', localText);
  const before = fileBytes(name);
  for (const [label, remotePass, salt, content] of cases) {
    assert.equal(bridge.mergeDb(name, 'local pass', remotePass, salt, content), CONFLICT, label);
    assert.deepEqual(fileBytes(name), before, label);
  }
  for (const [label, remotePass, salt, content] of noDocument) {
    assert.throws(() => bridge.mergeDb(name, 'local pass', remotePass, salt, content),
      (error) => error.constructor === Error && error.code === 'ERR_OMBRIX_REMOTE_DOCUMENT', label);
    assert.deepEqual(fileBytes(name), before, label);
  }
  // The good copy still merges.
  assert.equal(bridge.mergeDb(name, 'local pass', 'remote pass', good.salt, good.content), MERGED);
});

// Every path under the data directory, with the bytes of each file.
function treeContents() {
  return listTree().map((file) => [file, fs.lstatSync(file).isDirectory() ? 'directory' : fs.readFileSync(file)]);
}

// A remote copy that opens with the remote passphrase but does not load as a
// database document is no passphrase conflict: that reply would send the user
// after the wrong fault. The merge throws and writes nothing.
test('mergeDb: hostile documents in a remote copy that opens', () => {
  const nest = (levels) => `${'['.repeat(levels)}${']'.repeat(levels)}`;
  // A member the loader ignores, so that only its nesting can be at fault.
  const withMember = (value) => `{"edited": "0", "entries": {}, "extra": ${value}, "log": [], "name": ""}`;
  const NO_DOCUMENT = 'no document';
  const cases = [
    // The parser refuses a value more than 200 levels below the top value.
    ['a value 201 levels deep', withMember(nest(201)), NO_DOCUMENT],
    ['a log nested 300 levels deep', `{"edited": "0", "entries": {}, "log": ${nest(300)}, "name": ""}`, NO_DOCUMENT],
    ['a log record of action DELETE',
      dump(document({ log: [...SHARED, logLine('Z', 'DELETE', 'p', 9, {}, SHARED[3].id)] })), NO_DOCUMENT],
    ['a log record that is no object', '{"edited": "0", "entries": {}, "log": ["ADD"], "name": ""}', NO_DOCUMENT],
    ['no JSON', 'hello', NO_DOCUMENT],
    ['an empty text', '', NO_DOCUMENT],
    ['text after the document', `${dump(document({ log: SHARED }))} x`, NO_DOCUMENT],
    // Odd but loadable: these have always merged as a copy with an empty log.
    ['a value 200 levels deep', withMember(nest(200)), PUSH_PENDING],
    ['a JSON array', '[]', PUSH_PENDING],
    // A copy that does not open stays a passphrase conflict.
    ['a wrong remote passphrase', dump(document({ log: SHARED })), CONFLICT, 'not the remote pass'],
  ];
  for (const [label, text, expected, remotePass = 'remote pass'] of cases) {
    const copy = remoteOf(text, 'remote pass');
    const name = uniqueName('local');
    bridge.writeData(name, 'local pass', dump(document({ log: SHARED })));
    const before = fileBytes(name);
    const tree = treeContents();
    if (expected === NO_DOCUMENT) {
      assert.throws(() => bridge.mergeDb(name, 'local pass', remotePass, copy.salt, copy.content),
        isPlainError(/remote/i, 'ERR_OMBRIX_REMOTE_DOCUMENT'), label);
    } else {
      assert.equal(bridge.mergeDb(name, 'local pass', remotePass, copy.salt, copy.content), expected, label);
    }
    if (expected === PUSH_PENDING) {
      // The local log alone, sealed under the remote salt and passphrase.
      assert.equal(bridge.readData(name, 'remote pass'), mergedDocument(SHARED), label);
      assert.equal(bridge.fetchSalt(name), copy.salt, label);
    } else {
      assert.deepEqual(fileBytes(name), before, label);
      assert.deepEqual(treeContents(), tree, label);
    }
  }
});

test('mergeDb throws an Error and writes nothing when the local side cannot be used', () => {
  const remote = remoteOf(dump(document({ log: SHARED })), 'remote pass');
  const local = uniqueName('local');
  bridge.writeData(local, 'local pass', dump(document({ log: SHARED })));
  const notJson = uniqueName('not-json');
  bridge.writeData(notJson, 'local pass', 'hello');
  const unknownAction = uniqueName('bad-action');
  bridge.writeData(unknownAction, 'local pass', dump(document({ log: [logLine('Z', 'MOVE', 'p', 1)] })));

  const cases = [
    ['missing local database', uniqueName('missing'), 'local pass', remote, /local database/, 'LOCAL_DATABASE'],
    ['missing directory', `${uniqueName('missing')}/db`, 'local pass', remote, /local database/, 'LOCAL_DATABASE'],
    ['wrong local passphrase', local, 'wrong', remote, /local database/, 'LOCAL_DATABASE'],
    ['local text is no JSON', notJson, 'local pass', remote, /local database/, 'LOCAL_DATABASE'],
    ['unknown local log action', unknownAction, 'local pass', remote, /local database/, 'LOCAL_DATABASE'],
    ['content not Base64', local, 'local pass', { ...remote, content: `${remote.content}\n` }, /content.*(Only base64 data is allowed|Excess data after padding)/, 'BAD_BASE64'],
    ['content with "_"', local, 'local pass', { ...remote, content: `_${remote.content.slice(1)}` }, /content.*Only base64 data is allowed/, 'BAD_BASE64'],
    ['salt with leading padding', local, 'local pass', { ...remote, salt: `=${remote.salt.slice(1)}` }, /salt.*Leading padding not allowed/, 'BAD_BASE64'],
  ];
  for (const [label, name, passphrase, copy, message, code] of cases) {
    const tree = listTree();
    const before = fs.existsSync(dbPath(name)) ? fileBytes(name) : null;
    assert.throws(() => bridge.mergeDb(name, passphrase, 'remote pass', copy.salt, copy.content),
      isPlainError(message, `ERR_OMBRIX_${code}`), label);
    assert.deepEqual(listTree(), tree, label);
    if (before) assert.deepEqual(fileBytes(name), before, label);
  }
});

// One synchronisation of a device with the remote place: merge the remote
// copy, then hand out the own copy when the remote lacks local records.
function sync(device, place) {
  const reply = bridge.mergeDb(device, 'shared pass', 'shared pass', place.salt, place.content);
  const { status, push_pending: pushPending } = JSON.parse(reply);
  assert.equal(status, 'success', reply);
  if (pushPending) Object.assign(place, copyOf(device));
  return pushPending;
}

function entriesOf(device) {
  const names = JSON.parse(bridge.fetchEntries(device, 'shared pass')).data;
  return Object.fromEntries(names.map((n) => [n, JSON.parse(bridge.fetchEntry(device, 'shared pass', n)).data.properties]));
}

// Two devices holding copies of one database, the remote place starting as
// a copy of the first.
function twoDevices() {
  const deviceA = uniqueName('device-a');
  bridge.createDB(deviceA, 'shared pass');
  for (const n of ['mail', 'bank', 'wifi']) {
    bridge.createEntry(deviceA, 'shared pass', JSON.stringify({ entry_name: n, password: `${n}-0` }));
  }
  const place = copyOf(deviceA);
  const deviceB = uniqueName('device-b');
  bridge.createDbFromRemote(deviceB, place.salt, place.content);
  return { deviceA, deviceB, place };
}

function edit(device, data, command = 'editEntry') {
  assert.match(bridge[command](device, 'shared pass', JSON.stringify(data)), /"status": "success"/);
}

const FINAL_ENTRIES = {
  bank: { notes: '', password: 'bank-b', username: '' },
  mail: { notes: '', password: 'mail-b', username: '' },
  'only-a': { notes: '', password: '', username: 'a' },
  'only-b': { notes: '', password: '', username: 'b' },
  wifi: { notes: '', password: 'wifi-a', username: '' },
};

function assertInStep(deviceA, deviceB) {
  assert.deepEqual(entriesOf(deviceA), FINAL_ENTRIES);
  assert.deepEqual(entriesOf(deviceB), FINAL_ENTRIES);
  assert.equal(bridge.readData(deviceA, 'shared pass'), bridge.readData(deviceB, 'shared pass'));
  assert.equal(bridge.fetchSalt(deviceA), bridge.fetchSalt(deviceB));
}

test('two devices: one edits, then the other, and both end in step', () => {
  const { deviceA, deviceB, place } = twoDevices();
  edit(deviceA, { entry_name: 'mail', password: 'mail-a' });
  edit(deviceA, { entry_name: 'only-a', username: 'a' }, 'createEntry');
  edit(deviceA, { entry_name: 'wifi', password: 'wifi-a' });
  edit(deviceB, { entry_name: 'bank', password: 'bank-b' });
  edit(deviceB, { entry_name: 'mail', password: 'mail-b' });
  edit(deviceB, { entry_name: 'only-b', username: 'b' }, 'createEntry');

  assert.equal(sync(deviceA, place), true);
  assert.equal(sync(deviceB, place), true);
  assert.equal(sync(deviceA, place), false);
  // A further round in each direction has nothing left to push.
  assert.equal(sync(deviceB, place), false);
  assert.equal(sync(deviceA, place), false);
  assertInStep(deviceA, deviceB);
});

test('two devices: interleaved edits lose nothing and settle', () => {
  const { deviceA, deviceB, place } = twoDevices();
  edit(deviceA, { entry_name: 'mail', password: 'mail-a' });
  edit(deviceB, { entry_name: 'bank', password: 'bank-b' });
  edit(deviceB, { entry_name: 'mail', password: 'mail-b' });
  edit(deviceA, { entry_name: 'only-a', username: 'a' }, 'createEntry');
  edit(deviceB, { entry_name: 'only-b', username: 'b' }, 'createEntry');
  edit(deviceA, { entry_name: 'wifi', password: 'wifi-a' });

  // Records made in between the other side's need more than one exchange;
  // alternate until a whole round pushes nothing.
  const pushes = [];
  for (let i = 0; i < 12 && !(pushes.length >= 2 && !pushes.at(-1) && !pushes.at(-2)); i += 1) {
    pushes.push(sync(i % 2 === 0 ? deviceA : deviceB, place));
  }
  assert.deepEqual(pushes.slice(-2), [false, false], `pushes: ${pushes}`);
  assert.equal(sync(deviceB, place), false);
  assert.equal(sync(deviceA, place), false);
  assertInStep(deviceA, deviceB);
});
