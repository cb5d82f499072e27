'use strict';
// The sealed data commands (fetchSalt, readData, writeData) and the password
// generator, as a script sees them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { bridge, modulePath, dataDir, uniqueName, dbPath, listTree, tempFilesIn } = require('./helpers');

const TAG = 'OXDB001';

function fileBytes(name) {
  return fs.readFileSync(dbPath(name));
}

function mode(file) {
  return fs.statSync(file).mode & 0o777;
}

// A script Error of the module's own failures, never a TypeError, with its code.
function isPlainError(pattern, code) {
  return (error) => error.constructor === Error && pattern.test(error.message) && error.code === code;
}

test('writeData and readData round trip; another passphrase opens nothing', () => {
  const name = uniqueName('sealed');
  const texts = ['plain text', '{"edited": "0"}', 'naïve café ✓ 𝄞', 'line\nbreak\ttab "quoted" \\'];
  for (const text of texts) {
    assert.equal(bridge.writeData(name, 'right passphrase', text), true);
    assert.equal(bridge.databaseExists(name), true);
    const bytes = fileBytes(name);
    assert.equal(bytes.length, Buffer.byteLength(text) + 63, text);
    assert.equal(bytes.subarray(0, 7).toString('latin1'), TAG);
    assert.equal(bridge.readData(name, 'right passphrase'), text);
    assert.equal(bridge.readData(name, 'wrong passphrase'), '');
  }
  // The empty passphrase is a passphrase like any other.
  assert.equal(bridge.writeData(name, '', 'under the empty passphrase'), true);
  assert.equal(bridge.readData(name, ''), 'under the empty passphrase');
  assert.equal(bridge.readData(name, 'right passphrase'), '');
  assert.deepEqual(tempFilesIn(), []);
});

test('empty content makes a 63-byte file that reads as the empty string', () => {
  const name = uniqueName('empty');
  assert.equal(bridge.writeData(name, 'pass', ''), true);
  assert.equal(fileBytes(name).length, 63);
  assert.equal(bridge.readData(name, 'pass'), '');
  assert.equal(bridge.readData(name, 'other'), '');
});

test('content with a zero byte is stored whole but read back cut before it', () => {
  const name = uniqueName('zero');
  assert.equal(bridge.writeData(name, 'pass', 'before\u0000after'), true);
  assert.equal(fileBytes(name).length, 'before\u0000after'.length + 63);
  assert.equal(bridge.readData(name, 'pass'), 'before');
});

// Texts of hundreds of kilobytes reach the script through other paths than
// short ones (the host may keep the module's buffer instead of copying it,
// and fetchEncrypted reads the file in pieces): the same answers there, for
// sizes on both sides of a piece and of one encoded group.
test('large texts: readData, fetchEncrypted and a copy written back agree with the file', () => {
  const name = uniqueName('large');
  const copy = uniqueName('large-copy');
  const ascii = 'abcdefghij'.repeat(40000);
  for (const text of [ascii, `${ascii}x`, `${ascii}xy`, ascii.slice(0, 196568), ascii.slice(0, 196569),
    `${ascii}é ✓ 𝄞`, `${ascii}\u0000tail`]) {
    assert.equal(bridge.writeData(name, 'pass', text), true);
    assert.equal(bridge.readData(name, 'pass'), text.split('\u0000')[0]);
    const content = bridge.fetchEncrypted(name);
    assert.equal(content, fileBytes(name).subarray(23).toString('base64'));
    assert.equal(bridge.createDbFromRemote(copy, bridge.fetchSalt(name), content), true);
    assert.deepEqual(fileBytes(copy), fileBytes(name));
  }
  // The strings stay whole after the module's buffers could have gone.
  const kept = [bridge.readData(name, 'pass'), bridge.fetchEncrypted(name)];
  if (global.gc) global.gc();
  assert.equal(kept[0], `${ascii}`);
  assert.equal(kept[1], fileBytes(name).subarray(23).toString('base64'));
});

test('damaged, truncated and re-tagged files', () => {
  const name = uniqueName('damaged');
  bridge.writeData(name, 'pass', 'secret content');
  const good = fileBytes(name);

  // Any altered byte of the sealed part opens to nothing.
  for (const offset of [7, 22, 23, 46, 47, good.length - 1]) {
    const bad = Buffer.from(good);
    bad[offset] ^= 0x01;
    fs.writeFileSync(dbPath(name), bad);
    assert.equal(bridge.readData(name, 'pass'), '', `byte ${offset}`);
  }
  for (const length of [0, 10, 23, 46, 62]) {
    fs.writeFileSync(dbPath(name), good.subarray(0, length));
    assert.equal(bridge.readData(name, 'pass'), '', `length ${length}`);
  }
  // The version tag is written but never checked on reading.
  const retagged = Buffer.from(good);
  retagged.write('ZZZZ999', 0, 'latin1');
  fs.writeFileSync(dbPath(name), retagged);
  assert.equal(bridge.readData(name, 'pass'), 'secret content');
});

test('fetchSalt gives the file salt as 24 Base64 characters, new with every writeData', () => {
  const name = uniqueName('salt');
  const salts = new Set();
  const files = new Set();
  for (let i = 0; i < 3; i += 1) {
    bridge.writeData(name, 'same passphrase', 'same content');
    const salt = bridge.fetchSalt(name);
    assert.match(salt, /^[A-Za-z0-9+/]{22}==$/);
    assert.deepEqual(Buffer.from(salt, 'base64'), fileBytes(name).subarray(7, 23));
    salts.add(salt);
    files.add(fileBytes(name).toString('hex'));
  }
  assert.equal(salts.size, 3);
  assert.equal(files.size, 3);
});

test('createEntry and editEntry keep the salt; createDB draws a new one', () => {
  const name = uniqueName('keep-salt');
  bridge.createDB(name, 'pass');
  const salt = bridge.fetchSalt(name);
  const created = fileBytes(name);

  assert.equal(bridge.createEntry(name, 'pass', '{"entry_name": "mail"}'),
    '{"data": "mail", "status": "success"}');
  assert.equal(bridge.fetchSalt(name), salt);
  const afterCreate = fileBytes(name);
  assert.notDeepEqual(afterCreate, created);

  assert.match(bridge.editEntry(name, 'pass', '{"entry_name": "mail", "password": "x"}'),
    /"status": "success"/);
  assert.equal(bridge.fetchSalt(name), salt);
  assert.notDeepEqual(fileBytes(name), afterCreate);

  bridge.createDB(name, 'pass');
  assert.notEqual(bridge.fetchSalt(name), salt);
});

test('missing names answer the empty string and create nothing', () => {
  const before = listTree();
  for (const name of [uniqueName('missing'), `${uniqueName('no-dir')}/inner`]) {
    assert.equal(bridge.fetchSalt(name), '');
    assert.equal(bridge.readData(name, 'pass'), '');
    assert.equal(bridge.databaseExists(name), false);
  }
  assert.deepEqual(listTree(), before);
});

test('files get mode 0600 and created directories 0700, whatever the umask', () => {
  const dataDirExisted = fs.existsSync(dataDir);
  const previous = process.umask(0);
  try {
    const sub = uniqueName('sub');
    const name = `${sub}/nested/name`;
    assert.equal(bridge.writeData(name, 'pass', 'text'), true);
    assert.equal(mode(path.join(dataDir, sub)), 0o700);
    assert.equal(mode(path.join(dataDir, sub, 'nested')), 0o700);
    assert.equal(mode(dbPath(name)), 0o600);
    if (!dataDirExisted) assert.equal(mode(dataDir), 0o700);
    assert.equal(bridge.readData(name, 'pass'), 'text');

    // Replacing a file keeps it private; an existing directory keeps its mode.
    const open = uniqueName('open');
    fs.mkdirSync(path.join(dataDir, open), { mode: 0o755 });
    fs.chmodSync(path.join(dataDir, open), 0o755);
    fs.writeFileSync(dbPath(`${open}/db`), 'placeholder', { mode: 0o644 });
    assert.equal(bridge.writeData(`${open}/db`, 'pass', 'text'), true);
    assert.equal(mode(dbPath(`${open}/db`)), 0o600);
    assert.equal(mode(path.join(dataDir, open)), 0o755);
    assert.equal(bridge.createDB(`${open}/made`, 'pass'), true);
    assert.equal(mode(dbPath(`${open}/made`)), 0o600);
  } finally {
    process.umask(previous);
  }
  assert.deepEqual(tempFilesIn(), []);
});

test('a write that cannot be made throws an Error and leaves no temporary file', () => {
  fs.mkdirSync(dataDir, { recursive: true });
  // A regular file stands where a directory of the path must go.
  const blocker = uniqueName('blocker');
  fs.writeFileSync(dbPath(blocker), 'not a directory');
  const before = listTree();
  for (const write of [() => bridge.writeData(`${blocker}/x`, 'pass', 'text'),
    () => bridge.createDB(`${blocker}/x`, 'pass')]) {
    assert.throws(write, isPlainError(/directory/i, 'ERR_OMBRIX_STORAGE'));
  }
  assert.equal(fs.readFileSync(dbPath(blocker), 'utf8'), 'not a directory');
  assert.deepEqual(listTree(), before);

  // A create that fails takes back the directories it made: a path too deep
  // fails while making them, a file name too long once they are made.
  for (const [label, write] of [
    ['too deep', () => bridge.createDB(`${'d/'.repeat(2100)}db`, 'pass')],
    ['name too long', () => bridge.writeData(`${uniqueName('new')}/sub/${'x'.repeat(300)}`, 'pass', 'text')],
    ['name too long, remote', () => bridge.createDbFromRemote(`${uniqueName('new')}/${'x'.repeat(300)}`,
      Buffer.alloc(16).toString('base64'), Buffer.alloc(40).toString('base64'))],
  ]) {
    assert.throws(write, isPlainError(/database (directory|file)/, 'ERR_OMBRIX_STORAGE'), label);
    assert.deepEqual(listTree(), before, label);
  }

  // A directory stands at the database path: the final rename fails.
  const dir = uniqueName('dir');
  fs.mkdirSync(dbPath(dir));
  fs.writeFileSync(path.join(dbPath(dir), 'inside'), 'kept');
  const beforeDir = listTree();
  assert.throws(() => bridge.writeData(dir, 'pass', 'text'),
    isPlainError(/replace/i, 'ERR_OMBRIX_STORAGE'));
  assert.deepEqual(listTree(), beforeDir);
  assert.equal(fs.readFileSync(path.join(dbPath(dir), 'inside'), 'utf8'), 'kept');
});

test('a write that fails half way leaves the old file byte for byte', () => {
  const name = uniqueName('too-large');
  bridge.writeData(name, 'old passphrase', 'old content');
  const before = fileBytes(name);
  // A file size limit of 16 KiB makes the temporary file's writing fail.
  const script = `const b = require(${JSON.stringify(modulePath)});
    try { b.writeData(${JSON.stringify(name)}, 'new', 'x'.repeat(100000)); console.log('written'); }
    catch (e) { console.log(JSON.stringify([e.constructor.name, e.message])); }`;
  const child = spawnSync('bash', ['-c', 'ulimit -f 16 && exec "$0" -e "$1"', process.execPath, script],
    { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  const [kind, message] = JSON.parse(child.stdout);
  assert.equal(kind, 'Error');
  assert.match(message, /File too large/);
  assert.deepEqual(fileBytes(name), before);
  assert.equal(bridge.readData(name, 'old passphrase'), 'old content');
  assert.deepEqual(tempFilesIn(), []);
});

test('generatePassword converts the size as an unsigned 32-bit integer', () => {
  const cases = [
    [0, 'abc', 0], [3.9, 'abc', 3], [NaN, 'abc', 0], [Infinity, 'abc', 0],
    [-Infinity, 'abc', 0], [-0, 'abc', 0], [2 ** 32, 'abc', 0], [2 ** 32 + 5, 'abc', 5],
    [7, '', 0], [1048576, '', 0],
  ];
  for (const [size, population, length] of cases) {
    const password = bridge.generatePassword(size, population);
    assert.equal(typeof password, 'string');
    assert.equal(password.length, length, `size ${size}, population ${JSON.stringify(population)}`);
  }
});

test('generatePassword allows up to 1048576 characters and throws an Error above', () => {
  const largest = bridge.generatePassword(1048576, 'ab');
  assert.equal(largest.length, 1048576);
  assert.match(largest, /^[ab]+$/);
  for (const size of [1048577, -1, 2 ** 32 - 1]) {
    assert.throws(() => bridge.generatePassword(size, 'ab'), isPlainError(/1048576/, 'ERR_OMBRIX_SIZE'),
      `size ${size}`);
  }
  // The module is still usable afterwards.
  assert.equal(bridge.generatePassword(4, 'z'), 'zzzz');
});

test('generatePassword draws only members of the population', () => {
  assert.equal(bridge.generatePassword(5, 'x'), 'xxxxx');
  const population = 'abcXYZ019!$';
  const password = bridge.generatePassword(3000, population);
  assert.equal(password.length, 3000);
  assert.deepEqual(new Set(password), new Set(population));
  assert.notEqual(bridge.generatePassword(32, population), bridge.generatePassword(32, population));
});

test('generatePassword draws whole characters and counts the size in characters', () => {
  // Two-, three- and four-byte characters (the last is two UTF-16 units).
  const cases = [['é', 200], ['éàü', 300], ['€x', 300], ['𝄞🔑a', 300], ['aé€𝄞', 1]];
  for (const [population, size] of cases) {
    const members = [...population];
    const drawn = [...bridge.generatePassword(size, population)];
    assert.equal(drawn.length, size, population);
    for (const character of drawn) assert.ok(members.includes(character), `${population}: ${character}`);
    if (size > 100) assert.deepEqual(new Set(drawn), new Set(members), population);
  }
  // A repeated character stays more likely: 'é' is three of four members.
  const drawn = [...bridge.generatePassword(4000, 'ééé€')];
  const count = drawn.filter((c) => c === 'é').length;
  assert.ok(count > 2700 && count < 3300, `${count} of 4000`);
  // A lone surrogate reaches the module as U+FFFD, one character like any other.
  assert.equal(bridge.generatePassword(3, '\uD800'), '\uFFFD'.repeat(3));
});

test('generatePassword refuses a population that holds the zero character', () => {
  for (const population of ['\u0000', 'a\u0000', '\u0000é', 'abc\u0000def']) {
    for (const size of [0, 1, 32]) {
      assert.throws(() => bridge.generatePassword(size, population),
        isPlainError(/zero character/, 'ERR_OMBRIX_BAD_POPULATION'), JSON.stringify(population));
    }
  }
  assert.equal(bridge.generatePassword(4, 'z'), 'zzzz');
});

test('generatePassword draws both members of a pair about equally often', () => {
  const password = bridge.generatePassword(10000, 'ab');
  const count = [...password].filter((c) => c === 'a').length;
  // Ten standard deviations either side of 5000.
  assert.ok(count > 4500 && count < 5500, `${count} of 10000`);
});
