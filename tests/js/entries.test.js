'use strict';
// The database commands as a script sees them: createDB, checkKey and the
// four entry commands with the exact text of every reply.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { bridge, uniqueName, dbPath, listTree } = require('./helpers');
const { dump, entry, record, document, hexId } = require('./documents');

const EMPTY_DOCUMENT = '{"edited": "0", "entries": {}, "log": [], "name": ""}';
const DB_ERROR = '{"error": "Could not access database", "status": "error", "type": "db_error"}';
const INVALID = '{"error": "Could not access database", "status": "error", "type": "invalid"}';
const INVALID_DATA =
  '{"error": "Could not save entry, bad entry data", "status": "error", "type": "invalid_data"}';

function fileBytes(name) {
  return fs.readFileSync(dbPath(name));
}

function newDatabase(passphrase = 'pass') {
  const name = uniqueName('entries');
  assert.equal(bridge.createDB(name, passphrase), true);
  return name;
}

// Runs `call` and checks that it left the database file as it was.
function unchanged(name, call) {
  const before = fileBytes(name);
  const result = call();
  assert.deepEqual(fileBytes(name), before, 'the database file changed');
  return result;
}

function entryReply(name, props, edited = '0') {
  return `{"data": ${dump(entry(name, props, edited))}, "status": "success"}`;
}

test('createDB stores the empty document under the passphrase', () => {
  const name = newDatabase('first');
  assert.equal(bridge.readData(name, 'first'), EMPTY_DOCUMENT);
  assert.equal(bridge.checkKey(name, 'first'), true);
  assert.equal(bridge.checkKey(name, 'First'), false);
  assert.equal(bridge.fetchEntries(name, 'first'), '{"data": [], "status": "success"}');

  const empty = newDatabase('');
  assert.equal(bridge.checkKey(empty, ''), true);
  assert.equal(bridge.checkKey(empty, ' '), false);
});

test('createDB over an existing database replaces it', () => {
  const name = newDatabase('old');
  bridge.createEntry(name, 'old', '{"entry_name": "kept?"}');
  const oldSalt = bridge.fetchSalt(name);
  assert.equal(bridge.createDB(name, 'new'), true);
  assert.equal(bridge.checkKey(name, 'old'), false);
  assert.equal(bridge.checkKey(name, 'new'), true);
  assert.notEqual(bridge.fetchSalt(name), oldSalt);
  assert.equal(bridge.readData(name, 'new'), EMPTY_DOCUMENT);
});

test('checkKey is true only for one complete JSON text, and writes nothing', () => {
  const name = uniqueName('check');
  const cases = [
    ['[1,2]', true], ['5', true], [' {"a": 1}\n', true], ['"text"', true], ['null', true],
    ['hello', false], ['', false], ['{"a": 1} x', false], ['[1,2', false], ['/* c */ {}', false],
    ['{"a": 1, }', false],
  ];
  for (const [content, expected] of cases) {
    bridge.writeData(name, 'pass', content);
    assert.equal(unchanged(name, () => bridge.checkKey(name, 'pass')), expected, JSON.stringify(content));
  }
  assert.equal(bridge.checkKey(name, 'wrong'), false);

  // A vault's own document, whose earlier log records are only scanned: a
  // fault in one of them still makes it no JSON text.
  const vault = uniqueName('vault');
  bridge.createDB(vault, 'pass');
  for (const entry of ['a', 'b', 'c']) bridge.createEntry(vault, 'pass', JSON.stringify({ entry_name: entry }));
  const text = bridge.readData(vault, 'pass');
  const secondRecord = text.indexOf('{"action"', text.indexOf('{"action"') + 1);
  for (const [content, expected] of [
    [text, true],
    [text.slice(0, secondRecord) + text.slice(secondRecord + 1), false],
    [text.slice(0, secondRecord - 2) + ' ' + text.slice(secondRecord - 2), true],
  ]) {
    bridge.writeData(name, 'pass', content);
    assert.equal(bridge.checkKey(name, 'pass'), expected, content.slice(secondRecord - 10, secondRecord + 10));
  }

  const before = listTree();
  assert.equal(bridge.checkKey(uniqueName('missing'), 'pass'), false);
  assert.equal(bridge.checkKey(`${uniqueName('missing-dir')}/x`, 'pass'), false);
  assert.deepEqual(listTree(), before);
});

test('a database that does not open gets the access error from every entry command', () => {
  const name = newDatabase('pass');
  bridge.createEntry(name, 'pass', '{"entry_name": "a"}');
  unchanged(name, () => {
    assert.equal(bridge.createEntry(name, 'wrong', '{"entry_name": "b"}'), DB_ERROR);
    assert.equal(bridge.editEntry(name, 'wrong', '{"entry_name": "a"}'), DB_ERROR);
    assert.equal(bridge.fetchEntry(name, 'wrong', 'a'), DB_ERROR);
    assert.equal(bridge.fetchEntries(name, 'wrong'), INVALID);
    // The opening comes first: bad entry data is not looked at.
    assert.equal(bridge.createEntry(name, 'wrong', '{'), DB_ERROR);
    assert.equal(bridge.editEntry(name, 'wrong', '{'), DB_ERROR);
  });

  // No file at all, a file too short for a sealed document, or content that is no JSON.
  const short = uniqueName('short');
  fs.mkdirSync(path.dirname(dbPath(short)), { recursive: true });
  fs.writeFileSync(dbPath(short), 'OXDB001short');
  const text = uniqueName('text');
  bridge.writeData(text, 'pass', 'not json');
  const missing = uniqueName('missing');
  const before = listTree();
  for (const db of [missing, short, text]) {
    assert.equal(bridge.createEntry(db, 'pass', '{"entry_name": "b"}'), DB_ERROR, db);
    assert.equal(bridge.editEntry(db, 'pass', '{"entry_name": "b"}'), DB_ERROR, db);
    assert.equal(bridge.fetchEntry(db, 'pass', 'b'), DB_ERROR, db);
    assert.equal(bridge.fetchEntries(db, 'pass'), INVALID, db);
  }
  assert.deepEqual(listTree(), before);
  assert.equal(fs.readFileSync(dbPath(short), 'utf8'), 'OXDB001short');
});

test('createEntry answers with the entry_name member exactly as it was sent', () => {
  const name = newDatabase();
  assert.equal(bridge.createEntry(name, 'pass', '{"entry_name": "mail", "username": "me"}'),
    '{"data": "mail", "status": "success"}');
  assert.equal(bridge.createEntry(name, 'pass', '{"entry_name": "q\\"\\\\\\n\\u2028é"}'),
    '{"data": "q\\"\\\\\\n\\u2028é", "status": "success"}');
  // An empty object: no name (null in the reply) and an entry named "".
  assert.equal(bridge.createEntry(name, 'pass', '{}'), '{"data": null, "status": "success"}');
  assert.equal(bridge.fetchEntry(name, 'pass', ''), entryReply('', {}));

  // Non-string names are echoed as sent while the entry gets the empty name.
  const other = newDatabase();
  assert.equal(bridge.createEntry(other, 'pass', '{"entry_name": {"b": [1, 0.1], "a": true}}'),
    '{"data": {"a": true, "b": [1, 0.10000000000000001]}, "status": "success"}');
  assert.equal(bridge.fetchEntries(other, 'pass'), '{"data": [""], "status": "success"}');
  const third = newDatabase();
  assert.equal(bridge.createEntry(third, 'pass', '{"entry_name": 5}'), '{"data": 5, "status": "success"}');
  // JSON that is no object reads as an object without members.
  const fourth = newDatabase();
  assert.equal(bridge.createEntry(fourth, 'pass', '[1, 2]'), '{"data": null, "status": "success"}');
  assert.equal(unchanged(fourth, () => bridge.createEntry(fourth, 'pass', 'null')),
    '{"error": "An entry with name \\"\\" already exists in database \\"\\".", "status": "error", "type": "entry_already_exists"}');
});

test('createEntry keeps the three properties only, as strings', () => {
  const name = newDatabase();
  const data = { entry_name: 'bank', username: 'alice', password: 1234, notes: ['x'], url: 'https://x', edited: '99' };
  assert.equal(bridge.createEntry(name, 'pass', JSON.stringify(data)), '{"data": "bank", "status": "success"}');
  const reply = bridge.fetchEntry(name, 'pass', 'bank');
  assert.equal(reply,
    '{"data": {"edited": "0", "name": "bank", "properties": {"notes": "", "password": "", "username": "alice"}}, "status": "success"}');

  const tricky = { entry_name: 'esc', username: 'tab\there', password: 'a"b\\c\nd\u0001\u2029é', notes: '\u007f' };
  bridge.createEntry(name, 'pass', JSON.stringify(tricky));
  assert.equal(bridge.fetchEntry(name, 'pass', 'esc'),
    '{"data": {"edited": "0", "name": "esc", "properties": {"notes": "\u007f", "password": "a\\"b\\\\c\\nd\\u0001\\u2029é", "username": "tab\\there"}}, "status": "success"}');
  assert.deepEqual(JSON.parse(bridge.fetchEntry(name, 'pass', 'esc')).data.properties,
    { notes: tricky.notes, password: tricky.password, username: tricky.username });
});

test('a second entry of the same name is refused, naming the entry and the database', () => {
  const name = newDatabase();
  bridge.createEntry(name, 'pass', '{"entry_name": "mail", "password": "one"}');
  const reply = unchanged(name, () => bridge.createEntry(name, 'pass', '{"entry_name": "mail", "password": "two"}'));
  assert.equal(reply,
    '{"error": "An entry with name \\"mail\\" already exists in database \\"\\".", "status": "error", "type": "entry_already_exists"}');
  assert.equal(bridge.fetchEntry(name, 'pass', 'mail'), entryReply('mail', { password: 'one' }));
  assert.equal(bridge.fetchEntries(name, 'pass'), '{"data": ["mail"], "status": "success"}');

  // A document carrying its own name: the messages name that database.
  const named = uniqueName('named');
  bridge.writeData(named, 'pass', dump(document({ name: 'vault', entries: { mail: entry('mail') } })));
  unchanged(named, () => {
    assert.equal(bridge.createEntry(named, 'pass', '{"entry_name": "mail"}'),
      '{"error": "An entry with name \\"mail\\" already exists in database \\"vault\\".", "status": "error", "type": "entry_already_exists"}');
    assert.equal(bridge.fetchEntry(named, 'pass', 'nope'),
      '{"error": "Could not find an entry with name \\"nope\\" in database \\"vault\\".", "status": "error", "type": "entry_does_not_exist"}');
    assert.equal(bridge.editEntry(named, 'pass', '{"entry_name": "x%s"}'),
      '{"error": "Could not find an entry with name \\"x%s\\" in database \\"vault\\".", "status": "error", "type": "entry_does_not_exist"}');
  });
});

test('editEntry replaces the whole entry and answers with it', () => {
  const name = uniqueName('edit');
  // The stored entry has a property the entry commands never make.
  const stored = { edited: '1700000000000000', name: 'site', properties: { notes: 'n', password: 'p', url: 'u', username: 'me' } };
  bridge.writeData(name, 'pass', dump(document({ entries: { site: stored } })));

  const data = { entry_name: 'site', password: 'new', edited: '12345', extra: 1 };
  assert.equal(bridge.editEntry(name, 'pass', JSON.stringify(data)), entryReply('site', { password: 'new' }));
  assert.equal(bridge.fetchEntry(name, 'pass', 'site'), entryReply('site', { password: 'new' }));

  // Only the name: all three properties become empty.
  assert.equal(bridge.editEntry(name, 'pass', '{"entry_name": "site"}'), entryReply('site', {}));
  assert.equal(bridge.fetchEntry(name, 'pass', 'site'), entryReply('site', {}));

  const doc = JSON.parse(bridge.readData(name, 'pass'));
  assert.deepEqual(doc.log.map((r) => r.action), ['UPDATE', 'UPDATE']);
  assert.equal(doc.log[0].parent_id, '');
  assert.equal(doc.log[1].parent_id, doc.log[0].id);
  assert.ok(BigInt(doc.edited) >= BigInt(doc.log[1].t));
});

test('editEntry and fetchEntry of a missing entry write nothing', () => {
  const name = newDatabase();
  bridge.createEntry(name, 'pass', '{"entry_name": "a"}');
  unchanged(name, () => {
    assert.equal(bridge.editEntry(name, 'pass', '{"entry_name": "b", "password": "x"}'),
      '{"error": "Could not find an entry with name \\"b\\" in database \\"\\".", "status": "error", "type": "entry_does_not_exist"}');
    assert.equal(bridge.fetchEntry(name, 'pass', 'A'),
      '{"error": "Could not find an entry with name \\"A\\" in database \\"\\".", "status": "error", "type": "entry_does_not_exist"}');
    // fetchEntry takes a plain name, not JSON.
    assert.equal(JSON.parse(bridge.fetchEntry(name, 'pass', '"a"')).type, 'entry_does_not_exist');
  });
  assert.equal(bridge.fetchEntry(name, 'pass', 'a'), entryReply('a', {}));
});

test('entry data that is no JSON gets invalid_data and writes nothing', () => {
  const name = newDatabase();
  bridge.createEntry(name, 'pass', '{"entry_name": "a"}');
  const bad = ['', '{', '{"entry_name": "a"} x', "{'entry_name': 'a'}", '/* a */ {}', '{"a": 1,}', 'entry',
    '\ufeff{}', '{"entry_name": 1e400}'];
  for (const data of bad) {
    unchanged(name, () => {
      assert.equal(bridge.createEntry(name, 'pass', data), INVALID_DATA, JSON.stringify(data));
      assert.equal(bridge.editEntry(name, 'pass', data), INVALID_DATA, JSON.stringify(data));
    });
  }
});

test('a document with an unknown log action does not open, and the order of checks shows', () => {
  const name = uniqueName('bad-action');
  const log = [record({ action: 'RENAME', name: 'a', id: hexId('r1'), t: '1700000000000000' })];
  bridge.writeData(name, 'pass', dump(document({ entries: { a: entry('a') }, log })));
  assert.equal(bridge.checkKey(name, 'pass'), true);
  unchanged(name, () => {
    assert.equal(bridge.fetchEntries(name, 'pass'), INVALID);
    assert.equal(bridge.fetchEntry(name, 'pass', 'a'), DB_ERROR);
    assert.equal(bridge.createEntry(name, 'pass', '{"entry_name": "b"}'), DB_ERROR);
    assert.equal(bridge.editEntry(name, 'pass', '{"entry_name": "a"}'), DB_ERROR);
    // createEntry looks at the entry data before it loads the document,
    // editEntry after.
    assert.equal(bridge.createEntry(name, 'pass', '{'), INVALID_DATA);
    assert.equal(bridge.editEntry(name, 'pass', '{'), DB_ERROR);
  });
});

test('entry names are byte strings: a zero byte is kept, and cuts only the messages', () => {
  const name = newDatabase();
  // A repeated key counts with its last occurrence.
  assert.equal(bridge.createEntry(name, 'pass', '{"entry_name": "first", "password": "x\\u0000y", "entry_name": "a\\u0000b"}'),
    '{"data": "a\\u0000b", "status": "success"}');
  assert.equal(bridge.fetchEntries(name, 'pass'), '{"data": ["a\\u0000b"], "status": "success"}');
  assert.equal(bridge.fetchEntry(name, 'pass', 'a\u0000b'), entryReply('a\u0000b', { password: 'x\u0000y' }));
  assert.equal(bridge.editEntry(name, 'pass', '{"entry_name": "a\\u0000b", "notes": "n"}'),
    entryReply('a\u0000b', { notes: 'n' }));
  // The error messages are formatted texts and end at the zero byte.
  unchanged(name, () => {
    assert.equal(bridge.fetchEntry(name, 'pass', 'a'),
      '{"error": "Could not find an entry with name \\"a\\" in database \\"\\".", "status": "error", "type": "entry_does_not_exist"}');
    assert.equal(bridge.createEntry(name, 'pass', '{"entry_name": "a\\u0000b"}'),
      '{"error": "An entry with name \\"a\\" already exists in database \\"\\".", "status": "error", "type": "entry_already_exists"}');
  });
});

test('fetchEntries lists the names in byte order', () => {
  const name = newDatabase();
  const names = ['b', 'é', 'B', 'a', '_', 'A', 'a b', 'Z', '10', '9', 'line\u2028sep'];
  for (const entryName of names) {
    assert.equal(JSON.parse(bridge.createEntry(name, 'pass', JSON.stringify({ entry_name: entryName }))).status, 'success');
  }
  assert.equal(bridge.fetchEntries(name, 'pass'),
    '{"data": ["10", "9", "A", "B", "Z", "_", "a", "a b", "b", "line\\u2028sep", "é"], "status": "success"}');
});

test('editEntry converts its last two arguments without a type test', () => {
  const name = newDatabase();
  bridge.createEntry(name, 'pass', '{"entry_name": "a"}');
  unchanged(name, () => {
    for (const args of [[name, 5, '{"entry_name": "a"}'], [name, 'pass', 5], [name, 'pass', null]]) {
      assert.throws(() => bridge.editEntry(...args), (error) => error instanceof Error
        && error.message !== 'Wrong arguments' && /string was expected/.test(error.message));
    }
    // createEntry tests its arguments itself.
    assert.throws(() => bridge.createEntry(name, 5, '{"entry_name": "a"}'),
      (error) => error instanceof TypeError && error.message === 'Wrong arguments');
  });
});

test('entries made by the commands are logged and chained in the document', () => {
  const name = newDatabase();
  bridge.createEntry(name, 'pass', '{"entry_name": "one", "username": "u1"}');
  bridge.createEntry(name, 'pass', '{"entry_name": "two"}');
  bridge.editEntry(name, 'pass', '{"entry_name": "one", "notes": "n"}');
  const text = bridge.readData(name, 'pass');
  const doc = JSON.parse(text);
  assert.deepEqual(doc.log.map((r) => [r.action, r.entry_name]), [['ADD', 'one'], ['ADD', 'two'], ['UPDATE', 'one']]);
  assert.deepEqual(doc.log.map((r) => r.parent_id), ['', doc.log[0].id, doc.log[1].id]);
  for (const r of doc.log) assert.match(r.id, /^[0-9a-f]{32}$/);
  assert.deepEqual(doc.log[2].entry, entry('one', { notes: 'n' }));
  assert.deepEqual(doc.entries, { one: entry('one', { notes: 'n' }), two: entry('two') });
  // The module writes the document in its own exact form.
  assert.equal(text, dump(doc));
});
