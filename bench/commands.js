'use strict';
// Times the commands through the real module, on databases of 0, 100, 1,000
// and 10,000 entries with five change-log records per entry, against the bare
// cost of one key derivation measured in the same run; times mergeDb of two
// diverged copies; and measures the peak resident memory of each command on
// the largest database, each in a child process of its own. Alternately with
// every call it also times the same command in plain JavaScript
// (bench/js_baseline.js) on a copy of the same file, and the bare work of
// the file format on it: read, open, seal again, write.
//
// Run it through scripts/bench.sh, which gives it a private, empty data
// directory (scripts/steps/isolated.sh). Options:
//   --out FILE      also write the results as JSON to FILE
//   --quick         fewer repetitions and no 10,000-entry database (a smoke run)
//   --sizes A,B     only these entry counts (for example 1000,10000)
//   --repetitions N runs of each command (9 unless --quick)
// The module is build/Release/ombrixbridge.node (npm run build) unless
// OMBRIX_BENCH_MODULE names another one.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const js = require('./js_baseline');

const modulePath = process.env.OMBRIX_BENCH_MODULE ||
  path.join(__dirname, '..', 'build', 'Release', 'ombrixbridge.node');

const PASSPHRASE = 'correct horse battery staple';
const REMOTE_PASSPHRASE = 'remote horse battery staple';
const RECORDS_PER_ENTRY = 5;
const MERGE_OWN_SHARE = 0.1;  // of each side's log

// ------------------------------------------------------------------ safety

// The module finds its data directory through the user database; refuse to
// run unless that directory is a private tmpfs, so no real database is seen.
const { assertIsolated } = require('../tests/support/isolation');

// ------------------------------------------------------------- documents

const { seededRandom } = require('../tests/support/seeded-random');

const PASSWORD_ALPHABET =
  'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&()*+,-./:;<=>?@[]^_{|}~"\\';
const WORDS = ['account', 'recovery', 'codes', 'stored', 'offline', 'security', 'question',
  'answer', 'first', 'pet', 'shared', 'with', 'family', 'billing', 'renewal', 'every', 'year',
  'support', 'ticket', 'pin'];

function entryName(index) {
  return `site-${String(index).padStart(6, '0')}.example.com`;
}

// Version `version` of entry `index`, with the three properties the commands
// fill; sizes match the core benchmark's documents.
function makeEntry(index, version, random) {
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
    name: entryName(index),
    notes,
    password,
    username: `user${index}.${version}@mail.example.org`,
  };
}

// The document's text forms, written as the module writes them: members in
// byte order of their keys, ", " and ": " as separators. JSON.stringify
// escapes these ASCII texts exactly as the module's writer does.
const q = JSON.stringify;

function entryJson(entry) {
  return `{"edited": "0", "name": ${q(entry.name)}, "properties": {"notes": ${q(entry.notes)}, ` +
    `"password": ${q(entry.password)}, "username": ${q(entry.username)}}}`;
}

function recordJson(record) {
  return `{"action": "${record.action}", "entry": ${entryJson(record.entry)}, ` +
    `"entry_name": ${q(record.entry.name)}, "id": "${record.id}", ` +
    `"parent_id": "${record.parentId}", "t": "${record.t}"}`;
}

// The document whose log is `log`; its entries are what replaying it gives.
function documentText(log) {
  const entries = new Map();
  for (const record of log) entries.set(record.entry.name, record.entry);
  const names = [...entries.keys()].sort();
  const edited = log.length ? log[log.length - 1].t : '0';
  const entriesText = names.map((name) => `${q(name)}: ${entryJson(entries.get(name))}`);
  return `{"edited": "${edited}", "entries": {${entriesText.join(', ')}}, ` +
    `"log": [${log.map(recordJson).join(', ')}], "name": "bench"}`;
}

const FIRST_TIME = 1700000000000000n;  // microseconds

// Appends a record to `log`, chained to the record before it.
function appendRecord(log, action, entry, t) {
  log.push({
    action,
    entry,
    id: crypto.randomBytes(16).toString('hex'),
    parentId: log.length ? log[log.length - 1].id : '',
    t: String(t),
  });
}

// The log of `count` entries: one ADD each, then four rounds of UPDATEs.
function makeLog(count, seed = 1) {
  const random = seededRandom(seed);
  const log = [];
  let t = FIRST_TIME;
  for (let version = 0; version < RECORDS_PER_ENTRY; version++) {
    for (let i = 0; i < count; i++) {
      appendRecord(log, version === 0 ? 'ADD' : 'UPDATE', makeEntry(i, version, random), t);
      t += 1000n;
    }
  }
  return log;
}

// Two copies of one database whose logs share 90% and then go on with
// records of their own, 10% of the log on each side, made at interleaved times.
function makeMergePair(count) {
  const full = makeLog(count);
  const own = Math.floor(full.length * MERGE_OWN_SHARE);
  const shared = full.slice(0, full.length - own);
  const left = shared.slice();
  const right = shared.slice();
  const random = seededRandom(99);
  let t = BigInt(shared[shared.length - 1].t) + 1000n;
  for (let k = 0; k < own; k++) {
    appendRecord(left, 'UPDATE', makeEntry(Math.floor(random() * count), 100 + k, random), t);
    appendRecord(right, 'UPDATE', makeEntry(Math.floor(random() * count), 200 + k, random),
      t + 500n);
    t += 1000n;
  }
  return { left: documentText(left), right: documentText(right) };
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

// Milliseconds that `run` takes.
function timed(run) {
  const start = process.hrtime.bigint();
  const result = run();
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  return { elapsed, result };
}

function check(condition, what) {
  if (!condition) throw new Error(`benchmark setup failed: ${what}`);
}

function isSuccess(reply) {
  return JSON.parse(reply).status === 'success';
}

// A database stored once (one derivation) that can be put back cheaply after
// a changing command, without deriving a key.
function storeDatabase(bridge, name, passphrase, text) {
  check(bridge.writeData(name, passphrase, text) === true, `writeData ${name}`);
  const salt = bridge.fetchSalt(name);
  const content = bridge.fetchEncrypted(name);
  return {
    name,
    salt,
    content,
    restore: () => check(bridge.createDbFromRemote(name, salt, content), `restore ${name}`),
  };
}

// The module's file of a database name, found as the module finds it.
function databaseFile(name) {
  return path.join(os.userInfo().homedir, '.local', 'share', 'divevarizu', name);
}

// A copy of a stored database's file for the JavaScript baseline, under a
// name of its own, that can be put back like the module's.
function copyForBaseline(db, prefix) {
  const file = databaseFile(`${prefix}-${db.name}`);
  const bytes = fs.readFileSync(databaseFile(db.name));
  const restore = () => fs.writeFileSync(file, bytes);
  restore();
  return { file, restore };
}

// The bare work on a copy of `db`'s file, with its key derived once here.
function bareProbe(db, passphrase) {
  const copy = copyForBaseline(db, 'bare');
  const key = js.deriveKey(passphrase, fs.readFileSync(copy.file).subarray(7, js.SALT_END));
  return () => timed(() => js.bare(copy.file, key)).elapsed;
}

// The commands timed at each size: [name, run, check of its answer, whether it
// changes the database, the same command in plain JavaScript on `jsFile`].
function commandCases(bridge, db, count, text, jsFile) {
  const existing = entryName(Math.floor(count / 2));
  const edited = q({ entry_name: existing, username: 'edited', password: 'pw', notes: 'n' });
  let created = 0;
  const newEntry = () => q({ entry_name: `new-${created++}`, username: 'u', password: 'p', notes: '' });
  return [
    ['createEntry', () => bridge.createEntry(db.name, PASSPHRASE, newEntry()), isSuccess, true,
      () => js.createEntry(jsFile, PASSPHRASE, newEntry())],
    ['editEntry', () => bridge.editEntry(db.name, PASSPHRASE, edited),
      // Nothing to edit in an empty database: the reply names the missing entry.
      (reply) => (count === 0 ? JSON.parse(reply).type === 'entry_does_not_exist' : isSuccess(reply)),
      true, () => js.editEntry(jsFile, PASSPHRASE, edited)],
    ['fetchEntry', () => bridge.fetchEntry(db.name, PASSPHRASE, existing),
      (reply) => (count === 0 ? JSON.parse(reply).type === 'entry_does_not_exist' : isSuccess(reply)),
      false, () => js.fetchEntry(jsFile, PASSPHRASE, existing)],
    ['fetchEntries', () => bridge.fetchEntries(db.name, PASSPHRASE),
      (reply) => JSON.parse(reply).data.length === count, false,
      () => js.fetchEntries(jsFile, PASSPHRASE)],
    ['checkKey', () => bridge.checkKey(db.name, PASSPHRASE), (ok) => ok === true, false,
      () => js.checkKey(jsFile, PASSPHRASE)],
    ['readData', () => bridge.readData(db.name, PASSPHRASE), (data) => data.length === text.length,
      false, () => js.readData(jsFile, PASSPHRASE)],
    ['writeData', () => bridge.writeData(db.name, PASSPHRASE, text), (ok) => ok === true, true,
      () => js.writeData(jsFile, PASSPHRASE, text)],
    ['fetchSalt', () => bridge.fetchSalt(db.name), (salt) => salt === db.salt, false,
      () => js.fetchSalt(jsFile)],
    ['fetchEncrypted', () => bridge.fetchEncrypted(db.name), (content) => content === db.content,
      false, () => js.fetchEncrypted(jsFile)],
    ['createDbFromRemote', () => bridge.createDbFromRemote(`${db.name}-copy`, db.salt, db.content),
      (ok) => ok === true, false,
      () => js.createDbFromRemote(`${jsFile}-copy`, db.salt, db.content)],
  ];
}

// Bare cost of one key derivation through the module: readData of a file that
// holds a salt and no sealed content derives the key and then finds nothing
// to open.
function derivationProbe(bridge) {
  const salt = crypto.randomBytes(16).toString('base64');
  check(bridge.createDbFromRemote('derivation-only', salt, ''), 'derivation probe file');
  return () => {
    const { elapsed, result } = timed(() => bridge.readData('derivation-only', PASSPHRASE));
    check(result === '', 'derivation probe answered content');
    return elapsed;
  };
}

// One line of the table. The ratio compares the command's median with the
// median of the derivations measured alternately with it (one before each
// run), so that a change in the machine's load during the run moves both;
// likewise the JavaScript baseline and the bare work, timed beside each run.
function resultRow(command, entries, documentBytes, timings, keyDerivations) {
  const { samples, derivations, jsSamples, bareSamples } = timings;
  const derivationMs = median(derivations);
  const medianMs = median(samples);
  const row = { command, entries, documentBytes, keyDerivations, medianMs, derivationMs,
    ratio: medianMs / (keyDerivations * derivationMs),
    jsMs: median(jsSamples), bareMs: median(bareSamples),
    samples, jsSamples, bareSamples };
  row.moduleOverJs = medianMs / row.jsMs;
  row.beyondOverBare = (medianMs - (DERIVES[command] ?? keyDerivations) * derivationMs) / row.bareMs;
  process.stderr.write(`  ${command} ${entries}: ${medianMs.toFixed(1)} ms, ` +
    `ratio ${row.ratio.toFixed(2)}, JS ${row.jsMs.toFixed(1)} ms (x${row.moduleOverJs.toFixed(2)}), ` +
    `bare ${row.bareMs.toFixed(1)} ms (beyond x${row.beyondOverBare.toFixed(2)})\n`);
  return row;
}

// Commands that derive no key; the others derive one, mergeDb two.
const DERIVES = { fetchSalt: 0, fetchEncrypted: 0, createDbFromRemote: 0 };

// Times `repetitions` rounds of: a derivation, the module's call and the
// JavaScript one (in alternating order), the bare work. `after` puts back
// what a changing call changed, untimed.
function timeAlternately(repetitions, derive, bare, run, answerOk, what, runJs, after) {
  const timings = { samples: [], derivations: [], jsSamples: [], bareSamples: [] };
  const runModule = () => {
    collect();
    const { elapsed, result } = timed(run);
    check(answerOk(result), `${what} answered ${String(result).slice(0, 200)}`);
    timings.samples.push(elapsed);
  };
  const runBaseline = () => {
    collect();
    timings.jsSamples.push(timed(runJs).elapsed);
  };
  for (let r = 0; r < repetitions; r++) {
    collect();
    timings.derivations.push(derive());
    if (r % 2 === 0) {
      runModule();
      runBaseline();
    } else {
      runBaseline();
      runModule();
    }
    collect();
    timings.bareSamples.push(bare());
    after();
  }
  return timings;
}

function runCommands(bridge, sizes, repetitions, derive, derivations) {
  const rows = [];
  for (const count of sizes) {
    const text = documentText(makeLog(count));
    const db = storeDatabase(bridge, `bench-${count}`, PASSPHRASE, text);
    check(JSON.parse(bridge.fetchEntries(db.name, PASSPHRASE)).data.length === count,
      `database of ${count} entries does not load`);
    const jsCopy = copyForBaseline(db, 'js');
    const bare = bareProbe(db, PASSPHRASE);
    for (const [command, run, answerOk, changes, runJs] of
      commandCases(bridge, db, count, text, jsCopy.file)) {
      const after = () => {
        if (!changes) return;
        db.restore();
        jsCopy.restore();
      };
      const timings = timeAlternately(repetitions, derive, bare, run, answerOk,
        `${command} on ${count} entries`, runJs, after);
      derivations.push(...timings.derivations);
      rows.push(resultRow(command, count, text.length, timings, 1));
    }
  }
  return rows;
}

function runMerges(bridge, sizes, repetitions, derive, derivations) {
  const rows = [];
  for (const count of sizes) {
    const pair = makeMergePair(count);
    const remote = storeDatabase(bridge, `merge-remote-${count}`, REMOTE_PASSPHRASE, pair.right);
    const local = storeDatabase(bridge, `merge-local-${count}`, PASSPHRASE, pair.left);
    const jsLocal = copyForBaseline(local, 'js');
    const bare = bareProbe(local, PASSPHRASE);
    const after = () => {
      local.restore();
      jsLocal.restore();
    };
    const timings = timeAlternately(repetitions, derive, bare,
      () => bridge.mergeDb(local.name, PASSPHRASE, REMOTE_PASSPHRASE, remote.salt, remote.content),
      (result) => JSON.parse(result).push_pending === true, `mergeDb of ${count}`,
      () => js.mergeDb(jsLocal.file, PASSPHRASE, REMOTE_PASSPHRASE, remote.salt, remote.content),
      after);
    derivations.push(...timings.derivations);
    rows.push(resultRow('mergeDb', count, pair.left.length, timings, 2));
  }
  return rows;
}

// ---------------------------------------------------------------- memory

function statusKb(field) {
  const match = fs.readFileSync('/proc/self/status', 'utf8').match(new RegExp(`${field}:\\s+(\\d+) kB`));
  return Number(match[1]);
}

// Child mode: runs one command on the named database and prints the resident
// memory before it and the peak while it ran (the peak is reset just before).
function childMemory(command, name, mergeRemote) {
  const bridge = require(modulePath);
  const args = {
    createEntry: [name, PASSPHRASE, q({ entry_name: 'new', username: 'u', password: 'p', notes: '' })],
    editEntry: [name, PASSPHRASE, q({ entry_name: entryName(0), username: 'e', password: 'p', notes: '' })],
    fetchEntry: [name, PASSPHRASE, entryName(0)],
    fetchEntries: [name, PASSPHRASE],
    checkKey: [name, PASSPHRASE],
    readData: [name, PASSPHRASE],
    fetchSalt: [name],
    fetchEncrypted: [name],
  };
  if (command === 'writeData') args.writeData = [name, PASSPHRASE, bridge.readData(name, PASSPHRASE)];
  if (command === 'createDbFromRemote') {
    args.createDbFromRemote = [`${name}-copy`, bridge.fetchSalt(name), bridge.fetchEncrypted(name)];
  }
  if (command === 'mergeDb') {
    args.mergeDb = [name, PASSPHRASE, REMOTE_PASSPHRASE, bridge.fetchSalt(mergeRemote),
      bridge.fetchEncrypted(mergeRemote)];
  }
  collect();
  const before = statusKb('VmRSS');
  fs.writeFileSync('/proc/self/clear_refs', '5');  // resets VmHWM to the current RSS
  const result = bridge[command](...args[command]);
  const peak = statusKb('VmHWM');
  process.stdout.write(JSON.stringify({ before, peak, answered: typeof result }));
}

function baselineMemory() {
  const out = execFileSync(process.execPath, ['-e',
    `require(${q(modulePath)}); const s = require('fs').readFileSync('/proc/self/status', 'utf8');` +
    `process.stdout.write(s.match(/VmHWM:\\s+(\\d+)/)[1])`]);
  return Number(out.toString());
}

function runMemory(bridge, count) {
  const text = documentText(makeLog(count));
  const db = storeDatabase(bridge, `memory-${count}`, PASSPHRASE, text);
  const pair = makeMergePair(count);
  const remote = storeDatabase(bridge, `memory-merge-remote-${count}`, REMOTE_PASSPHRASE, pair.right);
  const local = storeDatabase(bridge, `memory-merge-local-${count}`, PASSPHRASE, pair.left);
  const commands = ['createEntry', 'editEntry', 'fetchEntry', 'fetchEntries', 'checkKey', 'readData',
    'writeData', 'fetchSalt', 'fetchEncrypted', 'createDbFromRemote', 'mergeDb'];
  const rows = [];
  for (const command of commands) {
    const name = command === 'mergeDb' ? local.name : db.name;
    const out = execFileSync(process.execPath,
      ['--expose-gc', __filename, '--child-memory', command, name, remote.name]);
    const { before, peak } = JSON.parse(out.toString());
    rows.push({ command, entries: count, documentBytes: text.length, rssBeforeKb: before,
      peakKb: peak, commandPeakKb: Math.max(0, peak - before) });
    if (command === 'mergeDb') local.restore();
    else db.restore();
    process.stderr.write(`  memory ${command}: +${((peak - before) / 1024).toFixed(1)} MiB\n`);
  }
  return { nodeBaselineKb: baselineMemory(), rows };
}

// ------------------------------------------------------------------ main

function printTable(results) {
  const derivation = results.derivationMs;
  console.log(`Key derivation (median of ${results.derivationSamples} in this run): ` +
    `${derivation.toFixed(1)} ms`);
  console.log('command              entries   doc MB   median ms   derivation ms   ratio' +
    '    JS ms  module/JS  bare ms  beyond/bare');
  for (const row of [...results.commands, ...results.merges]) {
    console.log(`${row.command.padEnd(20)} ${String(row.entries).padStart(7)} ` +
      `${(row.documentBytes / 1048576).toFixed(2).padStart(8)} ${row.medianMs.toFixed(1).padStart(11)} ` +
      `${`${row.keyDerivations} x ${row.derivationMs.toFixed(1)}`.padStart(15)} ` +
      `${row.ratio.toFixed(2).padStart(7)} ${row.jsMs.toFixed(1).padStart(8)} ` +
      `${row.moduleOverJs.toFixed(2).padStart(10)} ${row.bareMs.toFixed(1).padStart(8)} ` +
      `${row.beyondOverBare.toFixed(2).padStart(12)}`);
  }
  if (results.memory) {
    console.log(`Peak resident memory on ${results.memory.rows[0].entries} entries ` +
      `(node with the module alone: ${(results.memory.nodeBaselineKb / 1024).toFixed(1)} MiB)`);
    for (const row of results.memory.rows) {
      console.log(`${row.command.padEnd(20)} peak ${(row.peakKb / 1024).toFixed(1)} MiB, ` +
        `command +${(row.commandPeakKb / 1024).toFixed(1)} MiB`);
    }
  }
}

function main() {
  const argv = process.argv.slice(2);
  if (argv[0] === '--child-memory') {
    assertIsolated('scripts/bench.sh');
    childMemory(argv[1], argv[2], argv[3]);
    return;
  }
  assertIsolated('scripts/bench.sh');
  const quick = argv.includes('--quick');
  const outIndex = argv.indexOf('--out');
  const outFile = outIndex >= 0 ? argv[outIndex + 1] : null;
  const sizesIndex = argv.indexOf('--sizes');
  const chosen = sizesIndex >= 0 ? argv[sizesIndex + 1].split(',').map(Number) : null;
  const sizes = chosen || (quick ? [0, 100, 1000] : [0, 100, 1000, 10000]);
  const mergeSizes = (chosen || (quick ? [100, 1000] : [100, 1000, 10000])).filter((n) => n > 0);
  const repetitionsIndex = argv.indexOf('--repetitions');
  const repetitions = repetitionsIndex >= 0 ? Number(argv[repetitionsIndex + 1]) : (quick ? 3 : 9);

  const bridge = require(modulePath);
  const derive = derivationProbe(bridge);
  const derivations = [];
  for (let r = 0; r < 3; r++) derive();  // warm-up
  const commands = runCommands(bridge, sizes, repetitions, derive, derivations);
  const merges = runMerges(bridge, mergeSizes, repetitions, derive, derivations);
  const memory = runMemory(bridge, sizes[sizes.length - 1]);

  const results = {
    derivationMs: median(derivations),
    derivationSamples: derivations.length,
    recordsPerEntry: RECORDS_PER_ENTRY,
    repetitions,
    commands,
    merges,
    memory,
  };
  printTable(results);
  if (outFile) fs.writeFileSync(outFile, `${JSON.stringify(results, null, 2)}\n`);
}

if (require.main === module) {
  main();
} else {
  // For profiling scripts: the document generators.
  module.exports = { documentText, makeLog, makeMergePair, entryName };
}
