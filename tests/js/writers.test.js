'use strict';
// Writers at the same time never lose each other's changes: processes, two
// promise-API clients, a synchronous and a promise call, edits against
// creates and a merge against creates. Every reply must be honest (a
// success that stays in the file) and nothing may be lost. Also: a killed
// lock holder frees the database, and a writer that waits too long gets a
// busy Error and writes nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const { setTimeout: sleep } = require('node:timers/promises');
const { bridge, modulePath, uniqueName, dbPath, listTree, tempFilesIn } = require('./helpers');
const { createClient } = require('ombrixbridge/async');

const PASS = 'writers passphrase';
// The size of the database that the writers change; a large document makes
// each write long, so that writers overlap often.
const ENTRIES = Number(process.env.OMBRIX_RACE_ENTRIES || 2000);

// Each test works in a directory of its own, since the lock is the directory's.
function databaseName(label) {
  return `${uniqueName(label)}/db`;
}

// Stores a database of `count` entries base-00000 ... plus `extra` names,
// made from the form of a document that the module wrote itself.
function largeDatabase(name, count, extra = []) {
  assert.equal(bridge.createDB(name, PASS), true);
  assert.match(bridge.createEntry(name, PASS, JSON.stringify({ entry_name: 'template' })), /success/);
  const made = JSON.parse(bridge.readData(name, PASS));
  const [template] = made.log;
  const names = [...Array.from({ length: count }, (_, i) => `base-${String(i).padStart(5, '0')}`), ...extra];
  const entries = {};
  const log = [];
  let parent = '';
  names.forEach((entryName, i) => {
    const entry = { ...template.entry, name: entryName,
      properties: { ...template.entry.properties, password: `pw-${i}` } };
    entries[entryName] = entry;
    const id = crypto.randomBytes(16).toString('hex');
    log.push({ ...template, entry, entry_name: entryName, id, parent_id: parent,
      t: String(BigInt(template.t) + BigInt(i)) });
    parent = id;
  });
  assert.equal(bridge.writeData(name, PASS, JSON.stringify({ ...made, entries, log })), true);
  assert.equal(entryNames(name).length, names.length);
  return names;
}

// Adds an entry of 4 MiB, so that reading and writing the document take
// about as long as deriving the key, and two writers in one process, whose
// derivations start together, reach their file work together too.
function addLargeEntry(name) {
  assert.match(bridge.createEntry(name, PASS,
    JSON.stringify({ entry_name: 'large', notes: 'n'.repeat(1 << 22) })), /success/);
  return 'large';
}

function entryNames(name) {
  const reply = JSON.parse(bridge.fetchEntries(name, PASS));
  assert.equal(reply.status, 'success', JSON.stringify(reply));
  return reply.data;
}

function missingFrom(name, expected) {
  const present = new Set(entryNames(name));
  return expected.filter((entryName) => !present.has(entryName));
}

function range(prefix, count) {
  return Array.from({ length: count }, (_, i) => `${prefix}-${i}`);
}

// Runs writers/entry-writer.js; resolves with its parsed replies, which
// carry the wall-clock span of their call (`spans`).
function runWriter(args) {
  const child = spawn(process.execPath, [path.join(__dirname, 'writers', 'entry-writer.js'), ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => { stdout += chunk; });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) reject(new Error(`writer exited with ${code}: ${stderr}`));
      else {
        const lines = stdout.trim().split('\n').map((line) => JSON.parse(line));
        const replies = lines.map((line) => line.reply);
        Object.defineProperty(replies, 'spans', { value: lines.map(({ start, end }) => [start, end]) });
        resolve(replies);
      }
    });
  });
}

// Fails unless a call of one writer and a call of another were under way at
// the same moment: a race test whose writers ran one after another proves
// nothing. Answers how many pairs of calls overlapped.
function assertRaced(...writers) {
  let overlaps = 0;
  for (let a = 0; a < writers.length; a += 1) {
    for (let b = a + 1; b < writers.length; b += 1) {
      for (const [startA, endA] of writers[a].spans) {
        for (const [startB, endB] of writers[b].spans) {
          if (startA < endB && startB < endA) overlaps += 1;
        }
      }
    }
  }
  assert.ok(overlaps > 0, 'the writers never ran at the same time');
  return overlaps;
}

// The reply of a createEntry that stored `entryName`.
function created(entryName) {
  return `{"data": ${JSON.stringify(entryName)}, "status": "success"}`;
}

test('four processes adding 25 entries each lose nothing', { timeout: 300000 }, async (t) => {
  const name = databaseName('four');
  const base = largeDatabase(name, ENTRIES);
  const prefixes = ['p0', 'p1', 'p2', 'p3'];
  const started = process.hrtime.bigint();
  const replies = await Promise.all(prefixes.map((prefix) => runWriter([name, PASS, 'create', prefix, '25'])));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const overlaps = assertRaced(...replies);
  prefixes.forEach((prefix, p) => {
    assert.deepEqual(replies[p], range(prefix, 25).map(created), prefix);
  });
  const written = prefixes.flatMap((prefix) => range(prefix, 25));
  const lost = missingFrom(name, written);
  t.diagnostic(`${ENTRIES} entries, 4 x 25 createEntry: ${lost.length} of 100 lost, ` +
    `${seconds.toFixed(1)} s in all, ${overlaps} pairs of calls under way at once`);
  assert.deepEqual(lost, []);
  assert.deepEqual(missingFrom(name, base), []);
  assert.equal(entryNames(name).length, ENTRIES + 100);
  assert.deepEqual(tempFilesIn(path.dirname(dbPath(name))), []);
});

test('an editing process and a creating process lose neither edits nor entries', { timeout: 300000 }, async () => {
  const name = databaseName('edit-create');
  const base = largeDatabase(name, ENTRIES, range('edit', 25));
  const [edits, creates] = await Promise.all([
    runWriter([name, PASS, 'edit', 'edit', '25']),
    runWriter([name, PASS, 'create', 'new', '25']),
  ]);
  assertRaced(edits, creates);
  assert.deepEqual(creates, range('new', 25).map(created));
  edits.forEach((reply, i) => assert.equal(JSON.parse(reply).status, 'success', `edit ${i}: ${reply}`));
  assert.deepEqual(missingFrom(name, [...base, ...range('new', 25)]), []);
  for (let i = 0; i < 25; i += 1) {
    const entry = JSON.parse(bridge.fetchEntry(name, PASS, `edit-${i}`));
    assert.equal(entry.data.properties.password, `edited-${i}`, `edit-${i}`);
  }
});

test('merges of a remote copy racing creates lose nothing of either', { timeout: 300000 }, async () => {
  const name = databaseName('merge-create');
  const base = largeDatabase(name, ENTRIES);
  // The remote copy shares the local history and adds entries of its own.
  const remote = databaseName('remote');
  assert.equal(bridge.createDbFromRemote(remote, bridge.fetchSalt(name), bridge.fetchEncrypted(name)), true);
  for (const entryName of range('remote', 5)) {
    assert.equal(bridge.createEntry(remote, PASS, JSON.stringify({ entry_name: entryName })), created(entryName));
  }
  const salt = bridge.fetchSalt(remote);
  // The copy is too large for a command line; the writer reads it from a file.
  const copyFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-copy-')), 'copy.json');
  fs.writeFileSync(copyFile, JSON.stringify({ salt, content: bridge.fetchEncrypted(remote) }));

  // Each merge gives the local file the remote salt, so the creating writer
  // also meets a salt that changed while it derived its key.
  const [merges, creates] = await Promise.all([
    runWriter([name, PASS, 'merge', copyFile, '10']),
    runWriter([name, PASS, 'create', 'local', '25']),
  ]);
  assertRaced(merges, creates);
  assert.deepEqual(creates, range('local', 25).map(created));
  for (const reply of merges) {
    const parsed = JSON.parse(reply);
    assert.equal(parsed.status, 'success', reply);
    assert.equal(parsed.passphrase_conflict, false, reply);
  }
  assert.deepEqual(missingFrom(name, [...base, ...range('remote', 5), ...range('local', 25)]), []);
  assert.equal(bridge.fetchSalt(name), salt);
  fs.rmSync(path.dirname(copyFile), { recursive: true });
});

test('two promise-API clients in one process lose nothing', { timeout: 300000 }, async () => {
  const name = databaseName('clients');
  const base = [...largeDatabase(name, ENTRIES), addLargeEntry(name)];
  const clients = [createClient({ modulePath }), createClient({ modulePath })];
  try {
    const replies = await Promise.all(clients.map(async (client, c) => {
      const out = [];
      for (const entryName of range(`client${c}`, 25)) {
        out.push(await client.createEntry(name, PASS, JSON.stringify({ entry_name: entryName })));
      }
      return out;
    }));
    replies.forEach((out, c) => assert.deepEqual(out, range(`client${c}`, 25).map(created)));
  } finally {
    await Promise.all(clients.map((client) => client.close()));
  }
  assert.deepEqual(missingFrom(name, [...base, ...range('client0', 25), ...range('client1', 25)]), []);
});

test('a synchronous call and a promise call interleaved lose nothing', { timeout: 300000 }, async () => {
  const name = databaseName('sync-async');
  const base = [...largeDatabase(name, ENTRIES), addLargeEntry(name)];
  const client = createClient({ modulePath });
  try {
    for (let i = 0; i < 25; i += 1) {
      // The promise call runs in the worker while the synchronous one runs here.
      const pending = client.createEntry(name, PASS, JSON.stringify({ entry_name: `async-${i}` }));
      assert.equal(bridge.createEntry(name, PASS, JSON.stringify({ entry_name: `sync-${i}` })),
        created(`sync-${i}`));
      assert.equal(await pending, created(`async-${i}`));
    }
  } finally {
    await client.close();
  }
  assert.deepEqual(missingFrom(name, [...base, ...range('sync', 25), ...range('async', 25)]), []);
});

// Holds the write lock of `directory` from another process (flock(1), which
// keeps the lock itself while its command runs). Resolves once it holds it.
async function holdLock(directory, seconds) {
  const holder = spawn('flock', ['--exclusive', '--close', directory,
    'sh', '-c', `echo $$; exec sleep ${seconds}`], { stdio: ['ignore', 'pipe', 'inherit'] });
  const sleeper = await new Promise((resolve, reject) => {
    holder.on('error', reject);
    holder.stdout.setEncoding('utf8').once('data', (line) => resolve(Number(line.trim())));
  });
  // 'exit', not 'close': the sleeper keeps the output pipe open.
  const exited = new Promise((resolve) => holder.on('exit', resolve));
  return {
    async release() {
      holder.kill('SIGKILL');
      await exited;
      try {
        process.kill(sleeper, 'SIGKILL');
      } catch {
        // It ended on its own.
      }
    },
  };
}

test('a lock holder killed with SIGKILL does not block the next writer', { timeout: 120000 }, async () => {
  const name = databaseName('killed');
  assert.equal(bridge.createDB(name, PASS), true);
  const holder = await holdLock(path.dirname(dbPath(name)), 60);
  const client = createClient({ modulePath });
  try {
    let settled = false;
    const waiting = client.createEntry(name, PASS, JSON.stringify({ entry_name: 'after' }))
      .finally(() => { settled = true; });
    await sleep(1500);
    assert.equal(settled, false, 'the writer did not wait for the holder');
    await holder.release();
    assert.equal(await waiting, created('after'));
  } finally {
    await holder.release();
    await client.close();
  }
  assert.deepEqual(entryNames(name), ['after']);
});

test('a writer kept out for 30 seconds throws a busy Error and writes nothing; readers go on',
  { timeout: 120000 }, async () => {
    const name = databaseName('busy');
    assert.equal(bridge.createDB(name, PASS), true);
    assert.equal(bridge.createEntry(name, PASS, '{"entry_name": "kept"}'), created('kept'));
    const before = fs.readFileSync(dbPath(name));
    const tree = listTree();
    const holder = await holdLock(path.dirname(dbPath(name)), 90);
    const client = createClient({ modulePath });
    try {
      const started = Date.now();
      const refused = assert.rejects(
        client.createEntry(name, PASS, '{"entry_name": "refused"}'),
        (error) => error.constructor === Error && error.code === 'ERR_OMBRIX_BUSY'
          && /database is busy/.test(error.message));
      // Readers take no lock.
      assert.deepEqual(entryNames(name), ['kept']);
      assert.equal(bridge.checkKey(name, PASS), true);
      await refused;
      assert.ok(Date.now() - started >= 29000, 'gave up before 30 seconds');
    } finally {
      await holder.release();
      await client.close();
    }
    assert.deepEqual(fs.readFileSync(dbPath(name)), before);
    assert.deepEqual(listTree(), tree);
    assert.equal(bridge.createEntry(name, PASS, '{"entry_name": "later"}'), created('later'));
  });
