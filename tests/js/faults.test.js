'use strict';
// Fault tests: a full disk, writers killed in the middle of a write, two
// processes writing one database at once, and hostile files standing at the
// database path. Each runs in the isolated data directory and is bounded in
// time; the ones that need their own mounts or processes spawn children.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn, spawnSync } = require('node:child_process');
const { bridge, dataDir, uniqueName, dbPath, listTree, tempFilesIn } = require('./helpers');
const { contentOf } = require('./faults/writer');

const PASS = 'fault passphrase';
const DB_ERROR = '{"error": "Could not access database", "status": "error", "type": "db_error"}';
const INVALID = '{"error": "Could not access database", "status": "error", "type": "invalid"}';
const INVALID_DATA =
  '{"error": "Could not save entry, bad entry data", "status": "error", "type": "invalid_data"}';
const MERGE_CONFLICT = '{"passphrase_conflict": true, "push_pending": false, "status": "error"}';

function isPlainError(error) {
  return error.constructor === Error && error.message.length > 0
    && /^ERR_OMBRIX_[A-Z0-9_]+$/.test(error.code);
}

// Spawns a node child running `script` with `args`; resolves with its exit
// signal and stdout. `onLine` sees every stdout line as it arrives.
function runChild(script, args, onLine = () => {}) {
  const child = spawn(process.execPath, [path.join(__dirname, 'faults', script), ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  let pending = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    stdout += chunk;
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) onLine(line, child);
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const done = new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
  return { child, done };
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

test('a full disk: every write fails with an Error, changes nothing, and works once space is back',
  { timeout: 120000 }, () => {
    // The child mounts its own tiny tmpfs over the data directory, in a mount
    // namespace of its own, so the small file system vanishes with it.
    fs.mkdirSync(dataDir, { recursive: true });
    const script = path.join(__dirname, 'faults', 'disk-full.js');
    const child = spawnSync('unshare', ['--mount', '--propagation', 'private', 'sh', '-c',
      'mount -t tmpfs -o size=64k,mode=0700 ombrix-full "$1" && exec "$2" "$3"',
      'sh', dataDir, process.execPath, script], { encoding: 'utf8', timeout: 110000 });
    assert.equal(child.error, undefined);
    assert.equal(child.status, 0, child.stderr);
    assert.match(child.stdout, /disk full checks passed/);
  });

test('a writer killed at random moments always leaves a complete database behind',
  { timeout: 240000 }, async (t) => {
    const name = uniqueName('killed');
    const base = path.basename(dbPath(name));
    const prefix = `${base}.tmp`;
    const temporaries = () => tempFilesIn().filter((file) => path.basename(file).startsWith(prefix));
    let current = contentOf(0);
    assert.equal(bridge.writeData(name, PASS, current), true);

    // Odd rounds kill after a random delay. Since most of a write's time goes
    // into the key derivation, even rounds aim at the file work itself: they
    // kill on the first file system event of a write (the temporary file
    // appearing, or the database file changing), after 0 to 2 whole writes.
    const ROUNDS = 30;
    let interrupted = 0;
    for (let round = 1; round <= ROUNDS; round += 1) {
      const aimed = round % 2 === 0;
      const leftBefore = temporaries();
      const first = round * 1000;
      const skipWrites = Math.floor(Math.random() * 3);
      let ready = false;
      const written = [];
      let child = null;
      const watcher = fs.watch(dataDir, (event, file) => {
        if (aimed && ready && written.length >= skipWrites && child !== null
            && file !== null && file.startsWith(base)) {
          child.kill('SIGKILL');
        }
      });
      let done;
      try {
        ({ child, done } = runChild('writer.js', [name, PASS, String(first)], (line) => {
          if (line === 'ready') ready = true;
          else written.push(Number(line));
        }));
        const started = Date.now();
        while (!ready && child.exitCode === null && Date.now() - started < 30000) await delay(5);
        assert.ok(ready, 'the writer never got ready');
        // The aimed kill normally comes within a few writes; this bounds it.
        await Promise.race([done, delay(aimed ? 3000 : Math.floor(Math.random() * 400))]);
        child.kill('SIGKILL');
        const { signal, stderr } = await done;
        assert.equal(signal, 'SIGKILL', stderr);
      } finally {
        watcher.close();
        // Never leave the endless writer behind, whatever failed above.
        if (child !== null) child.kill('SIGKILL');
      }

      // The file holds the last write that reported back, or the one after
      // it, which may have been renamed into place just before the kill.
      const last = written.length > 0 ? written[written.length - 1] : null;
      const candidates = last === null ? [current, contentOf(first)]
        : [contentOf(last), contentOf(last + 1)];
      const stored = bridge.readData(name, PASS);
      assert.ok(candidates.includes(stored),
        `round ${round}: the file holds ${JSON.stringify(stored.slice(0, 12))}, ` +
        `not the content of write ${last} or the one after it`);
      current = stored;

      // Only the write that was cut off may have left its temporary file.
      const left = temporaries();
      const added = left.filter((file) => !leftBefore.includes(file));
      assert.ok(added.length <= 1, `round ${round} left ${added.length} temporary files`);
      interrupted += added.length;
    }
    t.diagnostic(`${interrupted} of ${ROUNDS} kills cut a write after its temporary file was made`);
    // Without a single such kill the rounds would not have tested the write.
    assert.ok(interrupted > 0, 'no kill landed inside the writing of a file');
    for (const file of temporaries()) fs.rmSync(file);
  });

test('two processes adding entries to one database at once never break the file nor lose an entry',
  { timeout: 120000 }, async () => {
    const name = uniqueName('shared');
    assert.equal(bridge.createDB(name, PASS), true);
    // A large entry makes every write long, so that the two processes' writes
    // often overlap.
    const large = JSON.stringify({ entry_name: 'large', notes: 'n'.repeat(1 << 22) });
    assert.equal(bridge.createEntry(name, PASS, large), '{"data": "large", "status": "success"}');
    const COUNT = 30;
    const writers = ['left', 'right'].map((prefix) =>
      runChild('entry-writer.js', [name, PASS, prefix, String(COUNT)]).done);
    const results = await Promise.all(writers);

    const written = new Set();
    for (const [index, result] of results.entries()) {
      const prefix = index === 0 ? 'left' : 'right';
      assert.equal(result.code, 0, result.stderr);
      const rounds = result.stdout.trim().split('\n').map((line) => JSON.parse(line));
      assert.equal(rounds.length, COUNT);
      rounds.forEach(([created, listed], i) => {
        // Every create stays, and the file always opens.
        assert.equal(created, `{"data": "${prefix}-${i}", "status": "success"}`);
        if (listed !== null) assert.equal(JSON.parse(listed).status, 'success', listed);
        written.add(`${prefix}-${i}`);
      });
    }

    // The final document is whole: its entries are exactly those written, and
    // its log is one chain that adds exactly those entries.
    const listed = JSON.parse(bridge.fetchEntries(name, PASS));
    assert.equal(listed.status, 'success');
    written.add('large');
    assert.deepEqual([...listed.data].sort(), [...written].sort());
    const document = JSON.parse(bridge.readData(name, PASS));
    assert.deepEqual(document.log.map((record) => record.entry_name).sort(),
      [...listed.data].sort());
    document.log.forEach((record, i) => {
      assert.equal(record.action, 'ADD');
      assert.equal(record.parent_id, i === 0 ? '' : document.log[i - 1].id);
    });
    assert.deepEqual(tempFilesIn(), []);
  });

// ---------------------------------------------------------------- hostile files

// Runs `call`, which must either give `expected` or throw a script Error.
function answersUnusable(call, expected, label) {
  let result;
  try {
    result = call();
  } catch (error) {
    assert.ok(isPlainError(error), `${label} threw ${error.constructor.name}: ${error.message}`);
    return;
  }
  assert.equal(result, expected, label);
}

function snapshot(name) {
  const stat = fs.lstatSync(dbPath(name));
  return stat.isFile() ? fs.readFileSync(dbPath(name)) : stat.mode;
}

// A database that the commands can use, and its remote copy.
function usableDatabase() {
  const name = uniqueName('usable');
  assert.equal(bridge.createDB(name, PASS), true);
  assert.match(bridge.createEntry(name, PASS, '{"entry_name": "first"}'), /"success"/);
  return { name, salt: bridge.fetchSalt(name), content: bridge.fetchEncrypted(name) };
}

// Every command that only writes after opening the database, and every
// reading command, on whatever stands at the path of `name`: each answers as
// for a database it cannot use or throws a script Error, and nothing at all
// is written. `opened` is what readData may answer (the empty text unless the
// passphrase opens the file to a text that is no database). `asRemote` also
// merges the file's remote copy into the usable database.
function checkUnusable(name, usable, { opened = '', label = name, asRemote = true } = {}) {
  const tree = listTree();
  const before = snapshot(name);
  const usableBytes = fs.readFileSync(dbPath(usable.name));
  const at = (what) => `${label}: ${what}`;

  answersUnusable(() => bridge.readData(name, PASS), opened, at('readData'));
  answersUnusable(() => bridge.checkKey(name, PASS), false, at('checkKey'));
  answersUnusable(() => bridge.fetchEntries(name, PASS), INVALID, at('fetchEntries'));
  answersUnusable(() => bridge.fetchEntry(name, PASS, 'first'), DB_ERROR, at('fetchEntry'));
  answersUnusable(() => bridge.createEntry(name, PASS, '{"entry_name": "new"}'), DB_ERROR,
    at('createEntry'));
  answersUnusable(() => bridge.editEntry(name, PASS, '{"entry_name": "first"}'), DB_ERROR,
    at('editEntry'));
  // The local database does not open: the merge throws and writes nothing.
  assert.throws(() => bridge.mergeDb(name, PASS, PASS, usable.salt, usable.content),
    isPlainError, at('mergeDb'));

  const stat = fs.lstatSync(dbPath(name));
  if (stat.isFile()) {
    // The remote copy texts are exactly the file's bytes; as a remote copy
    // they get the merge's error reply, or its Error when the passphrase
    // opens them to no document, and leave the local database alone.
    const bytes = fs.readFileSync(dbPath(name));
    const salt = bridge.fetchSalt(name);
    const content = bridge.fetchEncrypted(name);
    assert.equal(salt, bytes.subarray(7, 23).toString('base64'), at('fetchSalt'));
    assert.equal(content, bytes.subarray(23).toString('base64'), at('fetchEncrypted'));
    assert.equal(bridge.databaseExists(name), true, at('databaseExists'));
    if (asRemote && opened === '') {
      assert.equal(bridge.mergeDb(usable.name, PASS, PASS, salt, content), MERGE_CONFLICT,
        at('mergeDb of it as the remote copy'));
    } else if (asRemote) {
      assert.throws(() => bridge.mergeDb(usable.name, PASS, PASS, salt, content),
        (error) => isPlainError(error) && error.code === 'ERR_OMBRIX_REMOTE_DOCUMENT',
        at('mergeDb of it as the remote copy'));
    }
  } else {
    answersUnusable(() => bridge.fetchSalt(name), '', at('fetchSalt'));
    answersUnusable(() => bridge.fetchEncrypted(name), '', at('fetchEncrypted'));
  }

  assert.deepEqual(snapshot(name), before, at('the file changed'));
  assert.deepEqual(fs.readFileSync(dbPath(usable.name)), usableBytes, at('the usable database changed'));
  assert.deepEqual(listTree(), tree, at('the tree changed'));
}

test('hostile files: a real database cut at every length', { timeout: 300000 }, () => {
  const usable = usableDatabase();
  const whole = fs.readFileSync(dbPath(usable.name));
  const name = uniqueName('truncated');
  // Every length that cuts the tag, salt, nonce or the start of the sealed
  // text, then a sample up to the last byte (the tag is at the end).
  const lengths = new Set();
  for (let length = 0; length <= 64; length += 1) lengths.add(length);
  const step = Math.ceil((whole.length - 64) / 6);
  for (let length = 64; length < whole.length; length += step) lengths.add(length);
  for (const length of [whole.length - 17, whole.length - 16, whole.length - 1]) lengths.add(length);
  for (const length of lengths) {
    fs.writeFileSync(dbPath(name), whole.subarray(0, length));
    // As a remote copy it takes the same opening path; a sample is enough.
    checkUnusable(name, usable,
      { label: `cut at ${length} of ${whole.length}`, asRemote: length % 4 === 0 || length > 64 });
  }
  fs.rmSync(dbPath(name));
});

test('hostile files: random bytes, with and without a real header', { timeout: 120000 }, () => {
  const usable = usableDatabase();
  const header = fs.readFileSync(dbPath(usable.name)).subarray(0, 23);
  const name = uniqueName('random');
  const cases = [1, 22, 23, 47, 63, 64, 1000, 65536].map((size) => crypto.randomBytes(size));
  cases.push(Buffer.concat([header, crypto.randomBytes(200)]));
  for (const bytes of cases) {
    fs.writeFileSync(dbPath(name), bytes);
    checkUnusable(name, usable, { label: `${bytes.length} random bytes` });
  }
  fs.rmSync(dbPath(name));
});

test('hostile files: a 50 MB file of random bytes', { timeout: 120000 }, () => {
  const usable = usableDatabase();
  const name = uniqueName('huge');
  fs.writeFileSync(dbPath(name), crypto.randomBytes(50 * 1024 * 1024));
  try {
    checkUnusable(name, usable, { label: '50 MB' });
  } finally {
    fs.rmSync(dbPath(name));
  }
});

test('hostile files: documents nested a million levels deep', { timeout: 120000 }, () => {
  const usable = usableDatabase();
  const name = uniqueName('nested');
  const depth = 1e6;
  const documents = {
    arrays: '['.repeat(depth) + ']'.repeat(depth),
    objects: '{"a": '.repeat(depth) + '1' + '}'.repeat(depth),
  };
  for (const [kind, text] of Object.entries(documents)) {
    assert.equal(bridge.writeData(name, PASS, text), true);
    // The passphrase opens the file, but the text is no document.
    checkUnusable(name, usable, { opened: text, label: `nested ${kind}` });
  }
  fs.rmSync(dbPath(name));

  // The same nesting as entry data is refused before anything is written.
  const before = fs.readFileSync(dbPath(usable.name));
  assert.equal(bridge.createEntry(usable.name, PASS, documents.arrays), INVALID_DATA);
  assert.equal(bridge.editEntry(usable.name, PASS, documents.objects), INVALID_DATA);
  assert.deepEqual(fs.readFileSync(dbPath(usable.name)), before);
});

test('hostile files: a directory at the database path', { timeout: 120000 }, () => {
  const usable = usableDatabase();
  const name = uniqueName('directory');
  fs.mkdirSync(dbPath(name));
  fs.writeFileSync(path.join(dbPath(name), 'inside'), 'kept');
  assert.equal(bridge.databaseExists(name), true);
  checkUnusable(name, usable, { label: 'directory' });

  // The writing commands cannot put a file in its place.
  const tree = listTree();
  for (const [label, call] of [
    ['createDB', () => bridge.createDB(name, PASS)],
    ['writeData', () => bridge.writeData(name, PASS, 'text')],
    ['createDbFromRemote', () => bridge.createDbFromRemote(name, usable.salt, usable.content)],
  ]) {
    assert.throws(call, isPlainError, label);
    assert.deepEqual(listTree(), tree, `${label} changed the tree`);
  }
  assert.equal(fs.readFileSync(path.join(dbPath(name), 'inside'), 'utf8'), 'kept');
  fs.rmSync(dbPath(name), { recursive: true });
});

test('hostile files: a loop of symbolic links at the database path', { timeout: 120000 }, () => {
  const usable = usableDatabase();
  const self = uniqueName('loop');
  fs.symlinkSync(self, dbPath(self));
  const [one, two] = [uniqueName('loop-a'), uniqueName('loop-b')];
  fs.symlinkSync(two, dbPath(one));
  fs.symlinkSync(one, dbPath(two));
  for (const name of [self, one]) {
    answersUnusable(() => bridge.databaseExists(name), false, `databaseExists of ${name}`);
    checkUnusable(name, usable, { label: `link loop ${name}` });
  }

  // The writing commands replace the link itself with a database file, as
  // rename does; the link it pointed to stays.
  for (const [label, call, opens] of [
    ['createDB', (name) => bridge.createDB(name, PASS), (name) => bridge.checkKey(name, PASS)],
    ['writeData', (name) => bridge.writeData(name, PASS, 'text'),
      (name) => bridge.readData(name, PASS) === 'text'],
    ['createDbFromRemote', (name) => bridge.createDbFromRemote(name, usable.salt, usable.content),
      (name) => bridge.fetchEntries(name, PASS) === '{"data": ["first"], "status": "success"}'],
  ]) {
    const name = uniqueName(`loop-${label}`);
    fs.symlinkSync(name, dbPath(name));
    const tree = listTree();
    assert.equal(call(name), true, label);
    assert.ok(fs.lstatSync(dbPath(name)).isFile(), `${label} left the link`);
    assert.equal(opens(name), true, label);
    assert.deepEqual(listTree(), tree, `${label} wrote another file`);
  }
  assert.ok(fs.lstatSync(dbPath(two)).isSymbolicLink());
  for (const name of [self, one, two]) fs.rmSync(dbPath(name), { force: true });
});

test('hostile files: an endless device or a FIFO at the database path', { timeout: 120000 }, () => {
  const usable = usableDatabase();
  const device = uniqueName('device');
  fs.symlinkSync('/dev/zero', dbPath(device));
  const fifo = uniqueName('fifo');
  assert.equal(spawnSync('mkfifo', [dbPath(fifo)]).status, 0);
  for (const name of [device, fifo]) {
    assert.equal(bridge.databaseExists(name), true);
    checkUnusable(name, usable, { label: name });
    fs.rmSync(dbPath(name));
  }
});
