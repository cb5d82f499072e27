'use strict';
// Times the vault (lib/vault.js: one key derivation when it opens, then every
// call on the file as it is, with the held key) on databases of 0, 1,000 and
// 10,000 entries, each method beside:
//   - the command a script calls for the same thing today (fetchEntry,
//     createEntry, editEntry, mergeDb, and the companions removeEntry,
//     renameEntry and entryHistory), each of which derives its key;
//   - the bare file work in Node on sodium-native with a key derived once:
//     read and open for the reads; read, open, seal and write (temporary
//     file, fsync, rename) for the changes;
//   - the vault written in plain JavaScript (JsVault in bench/js_baseline.js).
// Then a user's session on 1,000 entries (unlock, list, 10 searches, 20
// gets, 5 updates, lock) against the same work through the commands, and the
// peak resident memory of each vault call on the largest database, each in
// a child process of its own.
//
// Run it through scripts/bench.sh, which gives it a private, empty data
// directory (scripts/steps/isolated.sh). Options:
//   --out FILE         also write the results as JSON to FILE
//   --quick            fewer repetitions and no 10,000-entry database
//   --sizes A,B        only these entry counts
//   --repetitions N    runs of each vault call (15 unless --quick); the
//                      commands, which derive a key each, run min(N, 9) times
//   --full-list        also time the list through the commands at 1,000
//                      entries in full (fetchEntries and 1,000 fetchEntry
//                      calls, a few minutes) instead of only projecting it
//   --write-documents DIR  only write the merge's two document texts of each
//                      size to DIR (merge-local-N.json, merge-remote-N.json)
//                      for build-bench/bench/vault_probe; needs no isolation
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const js = require('./js_baseline');
const { assertIsolated, shareDir } = require('../tests/support/isolation');
const { seededRandom } = require('../tests/support/seeded-random');

const root = path.join(__dirname, '..');
const PASSPHRASE = 'correct horse battery staple';
const REMOTE_PASSPHRASE = 'remote horse battery staple';
const COMMAND_REPETITIONS = 9;
const SCENARIO_SIZE = 1000;
const CREATE_MANY = 100;

// ------------------------------------------------------------- documents

const PASSWORD_ALPHABET =
  'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&()*+,-./:;<=>?@[]^_{|}~"\\';
const WORDS = ['account', 'recovery', 'codes', 'stored', 'offline', 'security', 'question',
  'answer', 'first', 'pet', 'shared', 'with', 'family', 'billing', 'renewal', 'every', 'year',
  'support', 'ticket', 'pin'];

function entryName(index) {
  return `site-${String(index).padStart(6, '0')}.example.com`;
}

// Version `version` of entry `index`: user name, password, address and notes.
function makeProperties(index, version, random) {
  let password = '';
  const passwordLength = 16 + Math.floor(random() * 17);
  for (let i = 0; i < passwordLength; i++) {
    password += PASSWORD_ALPHABET[Math.floor(random() * PASSWORD_ALPHABET.length)];
  }
  const notesLength = 24 + Math.floor(random() * 41);
  let notes = '';
  while (notes.length < notesLength) {
    if (notes) notes += random() < 1 / 16 ? '\n' : ' ';
    notes += WORDS[Math.floor(random() * WORDS.length)];
  }
  return {
    notes,
    password,
    url: `https://${entryName(index)}/login`,
    username: version === 0 ? `user${index}@mail.example.org` : `user${index}.${version}@mail.example.org`,
  };
}

// The text forms as the module writes them (members in byte order of their
// keys, ", " and ": " between them), so that the module takes its fast path
// of copying the log's written records.
const q = JSON.stringify;

function entryJson(name, properties) {
  const members = Object.keys(properties).sort().map((key) => `${q(key)}: ${q(properties[key])}`);
  return `{"edited": "0", "name": ${q(name)}, "properties": {${members.join(', ')}}}`;
}

function recordJson(record) {
  return `{"action": "${record.action}", "entry": ${entryJson(record.name, record.properties)}, ` +
    `"entry_name": ${q(record.name)}, "id": "${record.id}", ` +
    `"parent_id": "${record.parentId}", "t": "${record.t}"}`;
}

function documentText(log) {
  const entries = new Map();
  for (const record of log) entries.set(record.name, record.properties);
  const names = [...entries.keys()].sort();
  const edited = log.length ? log[log.length - 1].t : '0';
  const entriesText = names.map((name) => `${q(name)}: ${entryJson(name, entries.get(name))}`);
  return `{"edited": "${edited}", "entries": {${entriesText.join(', ')}}, ` +
    `"log": [${log.map(recordJson).join(', ')}], "name": "bench"}`;
}

const FIRST_TIME = 1700000000000000n;  // microseconds

function appendRecord(log, action, name, properties, t) {
  log.push({
    action,
    name,
    properties,
    id: crypto.randomBytes(16).toString('hex'),
    parentId: log.length ? log[log.length - 1].id : '',
    t: String(t),
  });
}

// One ADD per entry, then an UPDATE of every third entry and a second one of
// every tenth (new user name and password): about 1.43 records per entry.
function makeLog(count) {
  const random = seededRandom(1);
  const log = [];
  let t = FIRST_TIME;
  const round = (version, every) => {
    for (let i = 0; i < count; i += every) {
      appendRecord(log, version === 0 ? 'ADD' : 'UPDATE', entryName(i), makeProperties(i, version, random), t);
      t += 1000n;
    }
  };
  round(0, 1);
  round(1, 3);
  round(2, 10);
  return log;
}

// Two copies of one database: the log above, then on each side updates of
// its own of 1% of the entries, made at interleaved times (as two devices
// that last synced a while ago).
function makeMergePair(count) {
  const base = makeLog(count);
  const own = Math.ceil(count / 100);
  const left = base.slice();
  const right = base.slice();
  const random = seededRandom(99);
  let t = base.length ? BigInt(base[base.length - 1].t) + 1000n : FIRST_TIME;
  for (let k = 0; k < own; k++) {
    const a = Math.floor(random() * count);
    const b = Math.floor(random() * count);
    appendRecord(left, 'UPDATE', entryName(a), makeProperties(a, 100 + k, random), t);
    appendRecord(right, 'UPDATE', entryName(b), makeProperties(b, 200 + k, random), t + 500n);
    t += 1000n;
  }
  return { local: documentText(left), remote: documentText(right), own };
}

// ---------------------------------------------------------------- timing

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function collect() {
  if (global.gc) global.gc();
}

function timed(run) {
  collect();
  const start = process.hrtime.bigint();
  const result = run();
  return { elapsed: Number(process.hrtime.bigint() - start) / 1e6, result };
}

function check(condition, what) {
  if (!condition) throw new Error(`benchmark setup failed: ${what}`);
}

const load = () => Number(fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);

// ------------------------------------------------------------- databases

function databaseFile(name) {
  return path.join(os.userInfo().homedir, '.local', 'share', 'divevarizu', name);
}

// A database written once (one derivation) that can be put back without a
// derivation, under the same salt, so that a vault's held key still fits.
function storeDatabase(bridge, name, passphrase, text) {
  check(bridge.writeData(name, passphrase, text) === true, `writeData ${name}`);
  const salt = bridge.fetchSalt(name);
  const content = bridge.fetchEncrypted(name);
  return {
    name,
    salt,
    content,
    file: databaseFile(name),
    restore: () => check(bridge.createDbFromRemote(name, salt, content), `restore ${name}`),
  };
}

// A copy of a database file under a name of its own, for the plain
// JavaScript vault and the bare work, that can be put back.
function copyOf(db, prefix) {
  const file = databaseFile(`${prefix}-${db.name}`);
  const bytes = fs.readFileSync(db.file);
  const restore = () => fs.writeFileSync(file, bytes);
  restore();
  return { file, restore, key: js.deriveKey(PASSPHRASE, bytes.subarray(7, js.SALT_END)) };
}

// The records of `text` appear unchanged in what the module writes after a
// change: the generated text is in the module's written form.
function checkWrittenForm(bridge, vault, db, text) {
  const log = text.slice(text.indexOf('"log": [') + 8, text.lastIndexOf('], "name"'));
  vault.create('written-form-check', { username: 'u' });
  const written = bridge.readData(db.name, PASSPHRASE);
  db.restore();
  check(written.includes(log), `the generated document of ${db.name} is not in the written form`);
}

// The same remote text sealed under the key of `db`'s salt and passphrase,
// as another device holding the same database would send it.
function sealedUnderSameKey(db, text) {
  const key = js.deriveKey(PASSPHRASE, Buffer.from(db.salt, 'base64'));
  const [nonce, sealed] = js.seal(Buffer.from(text), key);
  return { salt: db.salt, content: Buffer.concat([nonce, sealed]).toString('base64'), key };
}

// Bare cost of one key derivation through the module: readData of a file
// that holds a salt and nothing to open.
function derivationProbe(bridge) {
  check(bridge.createDbFromRemote('derivation-only', crypto.randomBytes(16).toString('base64'), ''),
    'derivation probe file');
  return () => timed(() => bridge.readData('derivation-only', PASSPHRASE)).elapsed;
}

// ------------------------------------------------------------------ cases

const isReply = (type) => (reply) => {
  const parsed = JSON.parse(reply);
  return type ? parsed.type === type : parsed.status === 'success';
};

// Properties as a user's change gives them.
const edited = (k) => ({ notes: 'changed', password: `new-password-${k}`,
  url: 'https://changed.example.com/', username: `changed${k}@mail.example.org` });

// The vault methods timed at one size. Each case: the vault call, the same
// call of the plain JavaScript vault, whether it changes the file, the
// command a script would use (with a check of its reply), and a check of the
// vault's answer.
function methodCases(count, db, extra, bridge) {
  const existing = entryName(Math.floor(count / 2));
  const renamed = 'renamed.example.com';
  const empty = count === 0;
  const missing = isReply('entry_does_not_exist');
  // Nothing to change in an empty database: both vaults refuse.
  const wasRefused = (r) => r === 'ERR_OMBRIX_NO_ENTRY' || r === 'refused';
  const refused = (run) => () => {
    try {
      run();
    } catch (error) {
      return error.code || 'refused';
    }
    return 'answered';
  };
  let k = 0;
  const batch = () => {
    k++;
    return Array.from({ length: CREATE_MANY }, (_, i) => ({
      name: `batch-${k}-${i}.example.org`, properties: makeProperties(count + i, 0, seededRandom(k)) }));
  };
  const fresh = () => `new-${k++}.example.org`;
  const newProperties = makeProperties(count + 1, 0, seededRandom(7));
  const entryData = () => q({ entry_name: fresh(), username: newProperties.username,
    password: newProperties.password, notes: newProperties.notes });
  const editData = q({ entry_name: existing, username: 'changed@mail.example.org',
    password: 'new-password', notes: 'changed' });
  return [
    { method: 'get', kind: 'read', run: (v) => v.get(existing), runJs: (j) => j.get(existing),
      ok: (r) => (empty ? r === null : r.name === existing),
      command: 'fetchEntry', runCommand: () => bridge.fetchEntry(db.name, PASSPHRASE, existing),
      commandOk: empty ? missing : isReply() },
    { method: 'list', kind: 'read', run: (v) => v.list(), runJs: (j) => j.list(),
      ok: (r) => r.length === count,
      command: 'fetchEntries', runCommand: () => bridge.fetchEntries(db.name, PASSPHRASE),
      commandOk: (reply) => JSON.parse(reply).data.length === count },
    { method: 'search', kind: 'read', run: (v) => v.search('Site-00012'),
      runJs: (j) => j.search('Site-00012'), ok: (r) => r.length === (count > 129 ? 10 : 0) },
    { method: 'history', kind: 'read', run: (v) => v.history(existing), runJs: (j) => j.history(existing),
      ok: (r) => (empty ? r.length === 0 : r.length >= 1),
      command: 'entryHistory', runCommand: () => extra.entryHistory(db.name, PASSPHRASE, existing),
      commandOk: isReply() },
    { method: 'create', kind: 'change', run: (v) => v.create(fresh(), newProperties),
      runJs: (j) => j.create(fresh(), newProperties), ok: (r) => r.name.startsWith('new-'),
      command: 'createEntry', runCommand: () => bridge.createEntry(db.name, PASSPHRASE, entryData()),
      commandOk: isReply() },
    { method: 'update', kind: 'change',
      run: empty ? refused((v) => v.update(existing, edited(1))) : (v) => v.update(existing, edited(1)),
      runJs: empty ? refused((j) => j.update(existing, edited(1))) : (j) => j.update(existing, edited(1)),
      ok: (r) => (empty ? wasRefused(r) : r.properties.password === 'new-password-1'),
      command: 'editEntry', runCommand: () => bridge.editEntry(db.name, PASSPHRASE, editData),
      commandOk: empty ? missing : isReply() },
    { method: 'createMany', kind: 'change', run: (v) => v.createMany(batch()),
      runJs: (j) => j.createMany(batch()), ok: (r) => r === CREATE_MANY },
    { method: 'remove', kind: 'change',
      run: empty ? refused((v) => v.remove(existing)) : (v) => v.remove(existing),
      runJs: empty ? refused((j) => j.remove(existing)) : (j) => j.remove(existing),
      ok: (r) => (empty ? wasRefused(r) : r === undefined),
      command: 'removeEntry', runCommand: () => extra.removeEntry(db.name, PASSPHRASE, existing),
      commandOk: empty ? missing : isReply() },
    { method: 'rename', kind: 'change',
      run: empty ? refused((v) => v.rename(existing, renamed)) : (v) => v.rename(existing, renamed),
      runJs: empty ? refused((j) => j.rename(existing, renamed)) : (j) => j.rename(existing, renamed),
      ok: (r) => (empty ? wasRefused(r) : r.name === renamed),
      command: 'renameEntry', runCommand: () => extra.renameEntry(db.name, PASSPHRASE, existing, renamed),
      commandOk: empty ? missing : isReply() },
  ];
}

// Runs `repetitions` rounds of: the vault's call and the plain JavaScript
// one in alternating order, the bare work, and (in the first rounds) the
// command and a key derivation. `after` puts back what a changing call
// changed, untimed, after each call.
function timeCase(c, repetitions, { vault, jsVault, bare, afterVault, afterJs, afterCommand, derive }) {
  const t = { vault: [], js: [], bare: [], command: [], derivation: [] };
  const runVault = (record) => {
    const { elapsed, result } = timed(() => c.run(vault()));
    check(c.ok(result), `vault ${c.method} answered ${String(JSON.stringify(result)).slice(0, 200)}`);
    if (record) t.vault.push(elapsed);
    afterVault();
  };
  const runJs = (record) => {
    const { elapsed, result } = timed(() => c.runJs(jsVault()));
    check(c.ok(result), `JavaScript vault ${c.method} answered ${String(JSON.stringify(result)).slice(0, 200)}`);
    if (record) t.js.push(elapsed);
    afterJs();
  };
  // A vault call that throws is recorded as the row's error; the others
  // are still timed.
  let vaultError = null;
  try {
    runVault(false);  // warm-up
  } catch (error) {
    vaultError = `${error.code ? `${error.code}: ` : ''}${error.message}`;
    afterVault();
  }
  runJs(false);
  const commandRuns = Math.min(repetitions, COMMAND_REPETITIONS);
  for (let r = 0; r < repetitions; r++) {
    if (vaultError) {
      runJs(true);
    } else if (r % 2 === 0) {
      runVault(true);
      runJs(true);
    } else {
      runJs(true);
      runVault(true);
    }
    t.bare.push(timed(bare).elapsed);
    if (c.runCommand && r < commandRuns) {
      const { elapsed, result } = timed(c.runCommand);
      check(c.commandOk(result), `${c.command} answered ${String(result).slice(0, 200)}`);
      t.command.push(elapsed);
      afterCommand();
    }
    if (derive && r < commandRuns) t.derivation.push(derive());
  }
  if (vaultError) {
    t.vaultError = vaultError;
    process.stderr.write(`  vault ${c.method} throws: ${vaultError}\n`);
  }
  return t;
}

function row(c, count, documentBytes, t, extraFields = {}) {
  const out = {
    method: c.method, kind: c.kind, entries: count, documentBytes,
    vaultMs: t.vault.length ? median(t.vault) : null, vaultError: t.vaultError || null,
    jsMs: median(t.js), bareMs: median(t.bare),
    command: c.command || null, commandMs: t.command.length ? median(t.command) : null,
    derivationMs: t.derivation.length ? median(t.derivation) : null,
    samples: t, ...extraFields,
  };
  out.vaultOverJs = out.vaultMs === null ? null : out.vaultMs / out.jsMs;
  out.vaultOverBare = out.vaultMs === null ? null : out.vaultMs / out.bareMs;
  out.vaultOverCommand = out.commandMs && out.vaultMs !== null ? out.vaultMs / out.commandMs : null;
  if (out.vaultMs === null) return out;
  process.stderr.write(`  ${c.method.padEnd(18)} ${String(count).padStart(6)}: vault ${out.vaultMs.toFixed(2)} ms, ` +
    `JS ${out.jsMs.toFixed(2)} ms (x${out.vaultOverJs.toFixed(2)}), bare ${out.bareMs.toFixed(2)} ms ` +
    `(x${out.vaultOverBare.toFixed(2)})` +
    `${out.commandMs ? `, ${c.command} ${out.commandMs.toFixed(1)} ms (1/${(1 / out.vaultOverCommand).toFixed(0)})` : ''}\n`);
  return out;
}

function runMethods(count, repetitions, bridge, extra, openVault, derive) {
  const text = documentText(makeLog(count));
  const db = storeDatabase(bridge, `vault-${count}`, PASSPHRASE, text);
  let vault = openVault(db.name, PASSPHRASE, { lockAfterMs: 0 });
  check(vault.list().length === count, `database of ${count} entries does not load`);
  checkWrittenForm(bridge, vault, db, text);
  const jsCopy = copyOf(db, 'js');
  const jsVault = new js.JsVault(jsCopy.file, PASSPHRASE);
  const bareCopy = copyOf(db, 'bare');
  const rows = [];
  for (const c of methodCases(count, db, extra, bridge)) {
    const changes = c.kind === 'change';
    const t = timeCase(c, repetitions, {
      vault: () => vault,
      jsVault: () => jsVault,
      bare: changes ? () => js.bare(bareCopy.file, bareCopy.key) : () => js.bareRead(bareCopy.file, bareCopy.key),
      afterVault: changes ? db.restore : () => {},
      afterJs: changes ? jsCopy.restore : () => {},
      afterCommand: changes ? db.restore : () => {},
      // The commands' times are mostly their key derivation: one is timed
      // beside fetchEntry, to tell how busy the machine was.
      derive: c.method === 'get' ? derive : null,
    });
    rows.push(row(c, count, text.length, t));
  }
  vault.lock();
  vault = null;
  return { rows, documentBytes: text.length, records: makeLogLength(count) };
}

const makeLogLength = (count) => count + Math.ceil(count / 3) + Math.ceil(count / 10);

// merge of a copy under the same salt (no derivation) and of one under
// another passphrase (one derivation), beside mergeDb (two derivations).
function runMerges(count, repetitions, bridge, openVault, derive) {
  const pair = makeMergePair(count);
  const local = storeDatabase(bridge, `vault-merge-local-${count}`, PASSPHRASE, pair.local);
  const same = sealedUnderSameKey(local, pair.remote);
  const other = storeDatabase(bridge, `vault-merge-remote-${count}`, REMOTE_PASSPHRASE, pair.remote);
  const otherKey = js.deriveKey(REMOTE_PASSPHRASE, Buffer.from(other.salt, 'base64'));
  const jsCopy = copyOf(local, 'js');
  const bareCopy = copyOf(local, 'bare');
  const pending = pair.own > 0;
  // The bare work of a merge's two documents: decode and open the remote
  // copy, then read, open, seal and write the local file.
  const bareBoth = (remote, key) => () => {
    const bytes = Buffer.concat([Buffer.alloc(js.SALT_END), Buffer.from(remote.content, 'base64')]);
    check(js.open(bytes, key) !== null, 'bare merge: the remote copy does not open');
    js.bare(bareCopy.file, bareCopy.key);
  };
  const rows = [];
  for (const [method, remote, remotePassphrase, key] of [
    ['merge (same salt)', same, null, same.key],
    ['merge (other passphrase)', { salt: other.salt, content: other.content }, REMOTE_PASSPHRASE, otherKey],
  ]) {
    const ownSalt = remotePassphrase === null;
    let vault = openVault(local.name, PASSPHRASE, { lockAfterMs: 0 });
    let jsVault = new js.JsVault(jsCopy.file, PASSPHRASE);
    const c = {
      method, kind: 'change',
      run: (v) => v.merge(remote.salt, remote.content, remotePassphrase),
      runJs: (j) => j.merge(remote.salt, remote.content, remotePassphrase),
      ok: (r) => r.pushPending === pending,
      command: 'mergeDb',
      runCommand: () => bridge.mergeDb(local.name, PASSPHRASE, remotePassphrase ?? PASSPHRASE,
        remote.salt, remote.content),
      commandOk: (reply) => JSON.parse(reply).status === 'success',
    };
    // A merge under another passphrase leaves the file under the remote
    // salt; the original file put back needs the vault opened again.
    const t = timeCase(c, repetitions, {
      vault: () => vault,
      jsVault: () => jsVault,
      bare: () => js.bare(bareCopy.file, bareCopy.key),
      afterVault: () => {
        local.restore();
        if (!ownSalt) vault = openVault(local.name, PASSPHRASE, { lockAfterMs: 0 });
      },
      afterJs: () => {
        jsCopy.restore();
        if (!ownSalt) jsVault = new js.JsVault(jsCopy.file, PASSPHRASE);
      },
      afterCommand: local.restore,
      derive: ownSalt ? null : derive,
    });
    const bareMerge = [];
    for (let r = 0; r < repetitions; r++) bareMerge.push(timed(bareBoth(remote, key)).elapsed);
    rows.push(row(c, count, pair.local.length, t, { bareMergeMs: median(bareMerge), remoteOwnRecords: pair.own }));
    vault.lock();
  }
  return rows;
}

// ------------------------------------------------------------ the session

const QUERIES = ['site-0001', 'user42', 'SITE-0009', 'login', 'mail.example', 'nothing-like-this',
  'user1', 'site-00050', 'EXAMPLE', 'user99@'];

// unlock, list, 10 searches, 20 gets, 5 updates, lock; the vault and the
// plain JavaScript vault timed as a whole, the commands projected.
function runScenario(count, repetitions, bridge, openVault) {
  const text = documentText(makeLog(count));
  const db = storeDatabase(bridge, `vault-session-${count}`, PASSPHRASE, text);
  const jsCopy = copyOf(db, 'js');
  const gets = Array.from({ length: 20 }, (_, i) => entryName(Math.floor((i * 37 + 11) % count)));
  const updates = Array.from({ length: 5 }, (_, i) => entryName(Math.floor((i * 191 + 5) % count)));
  const session = (open) => {
    const steps = {};
    const step = (name, work) => {
      const start = process.hrtime.bigint();
      const result = work();
      steps[name] = (steps[name] || 0) + Number(process.hrtime.bigint() - start) / 1e6;
      return result;
    };
    collect();
    const start = process.hrtime.bigint();
    const v = step('unlock', open);
    check(step('list', () => v.list()).length === count, 'session list');
    for (const query of QUERIES) step('10 searches', () => v.search(query));
    for (const name of gets) check(step('20 gets', () => v.get(name)).name === name, 'session get');
    updates.forEach((name, i) => step('5 updates', () => v.update(name, edited(i))));
    step('lock', () => v.lock());
    return { total: Number(process.hrtime.bigint() - start) / 1e6, steps };
  };
  const vaultRuns = [];
  const jsRuns = [];
  for (let r = 0; r < repetitions; r++) {
    const runVault = () => {
      vaultRuns.push(session(() => openVault(db.name, PASSPHRASE, { lockAfterMs: 0 })));
      db.restore();
    };
    const runJs = () => {
      jsRuns.push(session(() => new js.JsVault(jsCopy.file, PASSPHRASE)));
      jsCopy.restore();
    };
    if (r % 2 === 0) { runVault(); runJs(); } else { runJs(); runVault(); }
  }
  const summarise = (runs) => {
    const steps = {};
    for (const name of Object.keys(runs[0].steps)) steps[name] = median(runs.map((run) => run.steps[name]));
    return { totalMs: median(runs.map((run) => run.total)), steps, samples: runs.map((run) => run.total) };
  };
  const out = { entries: count, queries: QUERIES, vault: summarise(vaultRuns), js: summarise(jsRuns) };
  process.stderr.write(`  session on ${count}: vault ${out.vault.totalMs.toFixed(1)} ms, ` +
    `JS vault ${out.js.totalMs.toFixed(1)} ms\n`);
  return out;
}

// The list through the commands in full: fetchEntries, then fetchEntry of
// every entry for its user name.
function runFullList(count, bridge) {
  const text = documentText(makeLog(count));
  const db = storeDatabase(bridge, `vault-full-list-${count}`, PASSPHRASE, text);
  collect();
  const start = process.hrtime.bigint();
  const names = JSON.parse(bridge.fetchEntries(db.name, PASSPHRASE)).data;
  for (const name of names) {
    check(JSON.parse(bridge.fetchEntry(db.name, PASSPHRASE, name)).data.properties.username, 'full list');
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  process.stderr.write(`  list through the commands in full on ${count}: ${(ms / 1000).toFixed(1)} s\n`);
  return { entries: count, ms };
}

// ---------------------------------------------------------------- memory

function statusKb(field) {
  const match = fs.readFileSync('/proc/self/status', 'utf8').match(new RegExp(`${field}:\\s+(\\d+) kB`));
  return Number(match[1]);
}

const MEMORY_METHODS = ['openVault', 'get', 'list', 'search', 'history', 'create', 'update',
  'createMany', 'remove', 'rename', 'merge (same salt)', 'merge (other passphrase)'];

// Child mode: opens the vault, then runs one method and prints the resident
// set before it and the peak while it ran (the peak reset just before).
// openVault is measured from before the opening.
function childMemory(method, name, remoteFile, count) {
  const { openVault } = require(path.join(root, 'lib', 'vault.js'));
  const existing = entryName(Math.floor(count / 2));
  const remote = method.startsWith('merge') ? JSON.parse(fs.readFileSync(remoteFile, 'utf8')) : null;
  const batch = Array.from({ length: CREATE_MANY }, (_, i) => ({
    name: `batch-${i}.example.org`, properties: makeProperties(count + i, 0, seededRandom(i)) }));
  const calls = {
    get: (v) => v.get(existing),
    list: (v) => v.list(),
    search: (v) => v.search('Site-00012'),
    history: (v) => v.history(existing),
    create: (v) => v.create('new.example.org', edited(0)),
    update: (v) => v.update(existing, edited(0)),
    createMany: (v) => v.createMany(batch),
    remove: (v) => v.remove(existing),
    rename: (v) => v.rename(existing, 'renamed.example.com'),
    'merge (same salt)': (v) => v.merge(remote.same.salt, remote.same.content, null),
    'merge (other passphrase)': (v) => v.merge(remote.other.salt, remote.other.content, REMOTE_PASSPHRASE),
  };
  let vault = null;
  const open = () => openVault(name, PASSPHRASE, { lockAfterMs: 0 });
  if (method !== 'openVault') vault = open();
  collect();
  const before = statusKb('VmRSS');
  fs.writeFileSync('/proc/self/clear_refs', '5');  // resets VmHWM to the current RSS
  let error = null;
  try {
    if (method === 'openVault') vault = open();
    else calls[method](vault);
  } catch (thrown) {
    error = `${thrown.code ? `${thrown.code}: ` : ''}${thrown.message}`;
  }
  const peak = statusKb('VmHWM');
  process.stdout.write(JSON.stringify({ before, peak, error }));
}

function runMemory(count, bridge) {
  const text = documentText(makeLog(count));
  const db = storeDatabase(bridge, `vault-memory-${count}`, PASSPHRASE, text);
  const pair = makeMergePair(count);
  const local = storeDatabase(bridge, `vault-memory-merge-local-${count}`, PASSPHRASE, pair.local);
  const same = sealedUnderSameKey(local, pair.remote);
  const other = storeDatabase(bridge, `vault-memory-merge-remote-${count}`, REMOTE_PASSPHRASE, pair.remote);
  const remoteFile = path.join(shareDir, `vault-memory-remote-${count}.json`);
  fs.writeFileSync(remoteFile, q({ same: { salt: same.salt, content: same.content },
    other: { salt: other.salt, content: other.content } }));
  const baseline = Number(execFileSync(process.execPath, ['-e',
    `require(${q(path.join(root, 'lib', 'vault.js'))}); const s = require('fs').readFileSync('/proc/self/status', 'utf8');` +
    'process.stdout.write(s.match(/VmHWM:\\s+(\\d+)/)[1])']).toString());
  const rows = [];
  for (const method of MEMORY_METHODS) {
    const merge = method.startsWith('merge');
    const target = merge ? local : db;
    const out = execFileSync(process.execPath, ['--expose-gc', __filename, '--child-memory', method,
      target.name, remoteFile, String(count)]);
    const { before, peak, error } = JSON.parse(out.toString());
    const documentBytes = merge ? pair.local.length : text.length;
    rows.push({ method, entries: count, documentBytes, rssBeforeKb: before, peakKb: peak,
      callPeakKb: Math.max(0, peak - before), error });
    target.restore();
    process.stderr.write(`  memory ${method}: +${((peak - before) / 1024).toFixed(1)} MiB` +
      `${error ? ` (threw ${error})` : ''}\n`);
  }
  fs.unlinkSync(remoteFile);
  return { nodeBaselineKb: baseline, rows };
}

// ------------------------------------------------------------------ main

function projectedCommandList(results, count) {
  const rowOf = (method) => results.methods.find((r) => r.entries === count && r.method === method);
  const get = rowOf('get');
  const list = rowOf('list');
  if (!get || !list || !get.commandMs || !list.commandMs) return null;
  return {
    entries: count,
    fetchEntriesMs: list.commandMs,
    fetchEntryMs: get.commandMs,
    fetchEntrySamples: get.samples.command.length,
    // fetchEntries, then one fetchEntry per entry for its user name.
    ms: list.commandMs + count * get.commandMs,
  };
}

function projectedCommandSession(results, count) {
  const rowOf = (method) => results.methods.find((r) => r.entries === count && r.method === method);
  const list = projectedCommandList(results, count);
  const update = rowOf('update');
  if (!list || !update || !update.commandMs) return null;
  const fetchEntry = list.fetchEntryMs;
  const gets = 20 * fetchEntry;
  const updates = 5 * update.commandMs;
  return {
    // Each search fetches the names and then every entry again, as a script
    // keeping no plaintext between calls must.
    refetchingMs: list.ms + 10 * list.ms + gets + updates,
    // The script keeps the list's names and user names in its own memory and
    // searches there.
    keepingListMs: list.ms + gets + updates,
    steps: { list: list.ms, '10 searches': 10 * list.ms, '20 gets': gets, '5 updates': updates },
  };
}

function writeDocuments(directory, sizes) {
  fs.mkdirSync(directory, { recursive: true });
  for (const count of sizes) {
    const pair = makeMergePair(count);
    fs.writeFileSync(path.join(directory, `merge-local-${count}.json`), pair.local);
    fs.writeFileSync(path.join(directory, `merge-remote-${count}.json`), pair.remote);
  }
}

function main() {
  const argv = process.argv.slice(2);
  const documentsAt = argv.indexOf('--write-documents');
  if (documentsAt >= 0) {
    const sizesAt = argv.indexOf('--sizes');
    writeDocuments(argv[documentsAt + 1],
      sizesAt >= 0 ? argv[sizesAt + 1].split(',').map(Number) : [0, 1000, 10000]);
    return;
  }
  assertIsolated('scripts/bench.sh');
  if (argv[0] === '--child-memory') {
    childMemory(argv[1], argv[2], argv[3], Number(argv[4]));
    return;
  }
  const quick = argv.includes('--quick');
  const option = (name) => {
    const index = argv.indexOf(name);
    return index >= 0 ? argv[index + 1] : null;
  };
  const sizes = option('--sizes') ? option('--sizes').split(',').map(Number)
    : (quick ? [0, 1000] : [0, 1000, 10000]);
  const repetitions = option('--repetitions') ? Number(option('--repetitions')) : (quick ? 5 : 15);
  const outFile = option('--out');

  const bridge = require(path.join(root, 'lib', 'index.js'));
  const extra = require(path.join(root, 'lib', 'extra.js'));
  const { openVault } = require(path.join(root, 'lib', 'vault.js'));
  const derive = derivationProbe(bridge);
  for (let r = 0; r < 2; r++) derive();  // warm-up

  const results = {
    repetitions,
    commandRepetitions: Math.min(repetitions, COMMAND_REPETITIONS),
    through: 'lib/vault.js',
    date: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    loadAverage: { start: load() },
    documents: {},
    methods: [],
  };
  for (const count of sizes) {
    process.stderr.write(`== ${count} entries (load average ${load()})\n`);
    const { rows, documentBytes, records } = runMethods(count, repetitions, bridge, extra, openVault, derive);
    results.documents[count] = { bytes: documentBytes, records };
    results.methods.push(...rows, ...runMerges(count, repetitions, bridge, openVault, derive));
  }
  if (sizes.includes(SCENARIO_SIZE)) {
    process.stderr.write(`== session (load average ${load()})\n`);
    results.scenario = runScenario(SCENARIO_SIZE, quick ? 2 : 5, bridge, openVault);
    results.scenario.commands = projectedCommandSession(results, SCENARIO_SIZE);
    results.listCommand = projectedCommandList(results, SCENARIO_SIZE);
    if (argv.includes('--full-list')) results.listCommand.fullMs = runFullList(SCENARIO_SIZE, bridge).ms;
  }
  const largest = sizes[sizes.length - 1];
  process.stderr.write(`== memory at ${largest} entries (load average ${load()})\n`);
  results.memory = runMemory(largest, bridge);
  results.loadAverage.end = load();

  for (const r of results.methods) {
    const vaultMs = r.vaultMs === null ? 'throws' : r.vaultMs.toFixed(2);
    console.log(`${r.method.padEnd(26)} ${String(r.entries).padStart(6)} vault ${vaultMs.padStart(8)} ms ` +
      `JS ${r.jsMs.toFixed(2).padStart(8)} bare ${r.bareMs.toFixed(2).padStart(8)}` +
      `${r.commandMs ? ` ${r.command} ${r.commandMs.toFixed(1)}` : ''}`);
  }
  if (outFile) fs.writeFileSync(outFile, `${JSON.stringify(results, null, 2)}\n`);
}

if (require.main === module) main();
