'use strict';
// Faults at every step of a database write. Each writing command runs in a
// child with a libc shim preloaded (faults/inject.c) that fails or kills
// exactly one call of the file's replacement: the lock, the temporary file,
// fchmod, write, fsync, close, rename, then the directory's open and fsync.
// Up to the rename a failure must leave the former file as it was and no
// temporary file; after it the new file is in place, so the command must
// answer as it does without the fault. Also: the temporary files of killed
// writers are removed by the next writer of their database, and names of the
// temporary-file form are refused by every command.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { bridge, extraModulePath, dataDir, uniqueName, dbPath, listTree } = require('./helpers');
const { buildShim, runWithShim, eachLimited } = require('./faults/shim');

const extra = require(extraModulePath);

const PASS = 'step passphrase';
const NEW_PASS = 'new step passphrase';
const LATER_PASS = 'later step passphrase';
const CHILD = path.join(__dirname, 'faults', 'step-child.js');
// A temporary file of a write: <base>.tmp.XXXXXX.
const TEMPORARY = /\.tmp\.[A-Za-z0-9]{6}$/;

let work;     // the shim and the children's fault logs
let shim;
const fixture = {};

test.before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-steps-'));
  shim = buildShim(work);

  // The database every case starts from, and a remote copy that holds one
  // entry more, for mergeDb and createDbFromRemote.
  const template = `${uniqueName('steps-template')}/base`;
  assert.equal(bridge.createDB(template, PASS), true);
  for (const entryName of ['first', 'second', 'third']) {
    assert.match(bridge.createEntry(template, PASS, entryData(entryName, `pw-${entryName}`)), /success/);
  }
  fixture.template = fs.readFileSync(dbPath(template));
  const remote = `${path.dirname(template)}/remote`;
  fs.writeFileSync(dbPath(remote), fixture.template, { mode: 0o600 });
  assert.match(bridge.createEntry(remote, PASS, entryData('remote-only', 'pw')), /success/);
  fixture.remote = { salt: bridge.fetchSalt(remote), content: bridge.fetchEncrypted(remote),
    bytes: fs.readFileSync(dbPath(remote)) };
});

test.after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

function entryData(entryName, password) {
  return JSON.stringify({ entry_name: entryName, username: 'ada', password, notes: '' });
}

function entryNames(name, passphrase = PASS) {
  const reply = JSON.parse(bridge.fetchEntries(name, passphrase));
  return reply.status === 'success' ? reply.data : null;
}

function passwordOf(name, entryName) {
  const reply = JSON.parse(bridge.fetchEntry(name, PASS, entryName));
  return reply.status === 'success' ? reply.data.properties.password : null;
}

function namesAre(name, expected, passphrase = PASS) {
  return JSON.stringify(entryNames(name, passphrase)) === JSON.stringify(expected);
}

function succeeded(value) {
  return value === true || (typeof value === 'string' && JSON.parse(value).status === 'success');
}

// The writing commands, each run on a copy of the template database:
// `args` the write under test and `isNew` whether the file holds its result;
// `later` a second write that succeeds whatever the first left (`state` is
// 'old' or 'new'), `isLater` whether the file holds that one's result.
const COMMANDS = [
  { command: 'createDB', short: 'createDB', creates: true,
    args: (name) => [name, PASS],
    isNew: (name) => namesAre(name, []),
    later: (name) => [name, LATER_PASS],
    isLater: (name) => namesAre(name, [], LATER_PASS) },
  { command: 'createEntry', short: 'createEntry',
    args: (name) => [name, PASS, entryData('added', 'pw-added')],
    isNew: (name) => namesAre(name, ['added', 'first', 'second', 'third']),
    later: (name) => [name, PASS, entryData('later', 'pw-later')],
    isLater: (name) => (entryNames(name) || []).includes('later') },
  { command: 'editEntry', short: 'editEntry',
    args: (name) => [name, PASS, entryData('first', 'changed')],
    isNew: (name) => passwordOf(name, 'first') === 'changed',
    later: (name) => [name, PASS, entryData('second', 'later')],
    isLater: (name) => passwordOf(name, 'second') === 'later' },
  { command: 'writeData', short: 'writeData', creates: true,
    args: (name) => [name, PASS, 'sealed text'],
    isNew: (name) => bridge.readData(name, PASS) === 'sealed text',
    later: (name) => [name, PASS, 'later text'],
    isLater: (name) => bridge.readData(name, PASS) === 'later text' },
  { command: 'createDbFromRemote', short: 'fromRemote', creates: true,
    args: (name) => [name, fixture.remote.salt, fixture.remote.content],
    isNew: (name) => fs.readFileSync(dbPath(name)).equals(fixture.remote.bytes),
    later: (name) => [name, fixture.remote.salt, fixture.remote.content],
    isLater: (name) => fs.readFileSync(dbPath(name)).equals(fixture.remote.bytes) },
  { command: 'mergeDb', short: 'mergeDb',
    args: (name) => [name, PASS, PASS, fixture.remote.salt, fixture.remote.content],
    isNew: (name) => namesAre(name, ['first', 'remote-only', 'second', 'third']),
    later: (name) => [name, PASS, PASS, fixture.remote.salt, fixture.remote.content],
    isLater: (name) => namesAre(name, ['first', 'remote-only', 'second', 'third']) },
  { command: 'removeEntry', short: 'remove',
    args: (name) => [name, PASS, 'first'],
    isNew: (name) => namesAre(name, ['second', 'third']),
    later: (name) => [name, PASS, 'second'],
    isLater: (name) => { const names = entryNames(name) || []; return names.includes('third') && !names.includes('second'); } },
  { command: 'renameEntry', short: 'rename',
    args: (name) => [name, PASS, 'first', 'renamed'],
    isNew: (name) => namesAre(name, ['renamed', 'second', 'third']),
    later: (name) => [name, PASS, 'second', 'later'],
    isLater: (name) => { const names = entryNames(name) || []; return names.includes('later') && !names.includes('second'); } },
  { command: 'changePassphrase', short: 'passphrase',
    args: (name) => [name, PASS, NEW_PASS],
    isNew: (name) => namesAre(name, ['first', 'second', 'third'], NEW_PASS),
    later: (name, state) => [name, state === 'new' ? NEW_PASS : PASS, LATER_PASS],
    isLater: (name) => namesAre(name, ['first', 'second', 'third'], LATER_PASS) },
];
const CREATORS = COMMANDS.filter((c) => c.creates);

// A directory of its own for each case (the lock is the directory's), holding
// a copy of the template as `vault`, or nothing at all when `absent`: then
// the command has to make the directory.
function prepareCase(c, { absent = false } = {}) {
  const dirName = uniqueName(`steps-${c.short}`);
  const dir = path.join(dataDir, dirName);
  const name = `${dirName}/vault`;
  if (!absent) {
    fs.mkdirSync(dir, { mode: 0o700 });
    fs.writeFileSync(dbPath(name), fixture.template, { mode: 0o600 });
  }
  return { dir, name, old: absent ? null : fixture.template };
}

// 'absent', 'old' (byte for byte), 'new' (opens to the command's result) or
// 'damaged'.
function fileState(c, name, old) {
  const file = dbPath(name);
  if (!fs.existsSync(file)) return 'absent';
  if (old !== null && fs.readFileSync(file).equals(old)) return 'old';
  return c.isNew(name) ? 'new' : 'damaged';
}

function temporariesIn(dir) {
  return listTree(dir).filter((file) => TEMPORARY.test(path.basename(file)));
}

// Runs `command` in a child with the shim preloaded, `fault` (an
// OMBRIX_FAULT text) injected when given.
function runStep(command, args, fault = null) {
  return runWithShim({ shim, work, faultDir: dataDir, args: [CHILD, command, JSON.stringify(args)], fault });
}

function answerOf(run) {
  if (run.outcome === null) return run.signal ? run.signal : `exit ${run.code}`;
  if (run.outcome.error) return (run.outcome.error.code || run.outcome.error.name).replace(/^ERR_OMBRIX_/, '');
  return succeeded(run.outcome.value) ? 'ok' : JSON.stringify(run.outcome.value).slice(0, 24);
}

function describeRun(run) {
  const outcome = run.outcome === null ? `no outcome (exit ${run.code}, ${run.signal})`
    : JSON.stringify(run.outcome).slice(0, 200);
  return `${outcome}${run.stderr ? `; stderr: ${run.stderr.trim().slice(0, 300)}` : ''}`;
}

function isCodedError(outcome) {
  return outcome !== null && outcome.error !== undefined && outcome.error.name === 'Error' &&
    /^ERR_OMBRIX_[A-Z0-9_]+$/.test(outcome.error.code || '') && outcome.error.message.length > 0;
}

// A table of rows by columns for the report; `cells` maps "row|column".
function table(rows, columns, cells) {
  const label = Math.max(...rows.map((row) => row.length));
  const widths = columns.map((column) =>
    Math.max(column.length, ...rows.map((row) => (cells.get(`${row}|${column}`) || '').length)));
  const line = (first, values) =>
    [first.padEnd(label), ...values.map((value, i) => value.padEnd(widths[i]))].join('  ').trimEnd();
  return [line('', columns), ...rows.map((row) => line(row, columns.map((column) => cells.get(`${row}|${column}`) || '-')))];
}

function report(t, title, lines) {
  t.diagnostic(title);
  for (const line of lines) t.diagnostic(`  ${line}`);
}

// Fails with every problem of every case at once, so that one run shows
// which cases break.
function assertNoProblems(problems) {
  assert.ok(problems.length === 0, `${problems.length} problems:\n${problems.join('\n')}`);
}

// ------------------------------------------------------- the fault-free write

// Whether `wanted` occurs in `steps` in this order (other steps between).
function inOrder(steps, wanted) {
  let at = 0;
  for (const step of steps) if (at < wanted.length && step === wanted[at]) at += 1;
  return at === wanted.length;
}

let references = null;
// Every command once without a fault: its answer, which the faults after the
// rename must not change, and the steps the shim counted.
function referenceRuns() {
  references ??= eachLimited(COMMANDS, async (c) => {
    const { dir, name, old } = prepareCase(c);
    const run = await runStep(c.command, c.args(name));
    return { c, run, state: fileState(c, name, old), tree: listTree(dir), name };
  });
  return references;
}

test('without a fault every writing command goes through every step the shim counts', { timeout: 120000 }, async (t) => {
  const problems = [];
  const lines = [];
  for (const { c, run, state, tree, name } of await referenceRuns()) {
    const at = (what) => `${c.command}: ${what}`;
    if (run.outcome === null || !succeeded(run.outcome.value)) problems.push(at(`did not succeed: ${describeRun(run)}`));
    if (run.fires.length !== 0) problems.push(at(`a fault fired without one: ${run.fires}`));
    if (state !== 'new') problems.push(at(`the file is ${state}`));
    if (JSON.stringify(tree) !== JSON.stringify([dbPath(name)])) problems.push(at(`left ${tree.join(', ')}`));
    const steps = run.calls.map((call) => (call.afterRename && call.step !== 'rename' ? `${call.step}@rename` : call.step));
    if (!inOrder(steps, ['flock', 'mktemp', 'fchmod', 'write', 'fsync', 'close', 'rename', 'diropen@rename', 'dirsync@rename'])) {
      problems.push(at(`the shim counted ${steps.join(' ')}`));
    }
    const collapsed = [];
    for (const step of steps) {
      const previous = collapsed[collapsed.length - 1];
      if (previous && previous.step === step) previous.times += 1;
      else collapsed.push({ step, times: 1 });
    }
    lines.push(`${c.command.padEnd(18)} ${collapsed.map(({ step, times }) => (times > 1 ? `${step}x${times}` : step)).join(' ')}`);
  }
  report(t, 'steps counted in a fault-free write:', lines);
  assertNoProblems(problems);
});

// ------------------------------------------------------------------- faults

// Faults up to and including the rename: the command throws a coded Error.
const BEFORE_RENAME = [
  { inject: 'flock:1:ENOLCK', row: 'lock ENOLCK' },
  { inject: 'mktemp:1:ENOSPC', row: 'temporary file ENOSPC' },
  { inject: 'mktemp:1:EACCES', row: 'temporary file EACCES' },
  { inject: 'fchmod:1:EIO', row: 'fchmod EIO' },
  { inject: 'fchmod:1:EPERM', row: 'fchmod EPERM' },
  { inject: 'write:1:EIO', row: 'first write EIO' },
  { inject: 'write:2:ENOSPC', row: 'second write ENOSPC' },
  { inject: 'fsync:1:EIO', row: 'fsync EIO' },
  { inject: 'fsync:1:ENOSPC', row: 'fsync ENOSPC' },
  { inject: 'close:1:EIO', row: 'close EIO' },
  { inject: 'rename:1:EIO', row: 'rename EIO' },
  { inject: 'rename:1:ENOSPC', row: 'rename ENOSPC' },
  { inject: 'rename:1:EACCES', row: 'rename EACCES' },
];
// Faults after it: the new file is in place and the command succeeds, after
// trying the failed step once more. `fires` counts the failed calls.
const AFTER_RENAME = [
  { inject: 'diropen@rename:1:EIO', row: 'directory open EIO, once', fires: 1, step: 'diropen' },
  { inject: 'diropen@rename:1+:EACCES', row: 'directory open EACCES, always', fires: 2, step: 'diropen' },
  { inject: 'dirsync@rename:1:EIO', row: 'directory fsync EIO, once', fires: 1, step: 'dirsync' },
  { inject: 'dirsync@rename:1+:EIO', row: 'directory fsync EIO, always', fires: 2, step: 'dirsync' },
];
// A database in a directory that the command has to make first.
const NEW_DIRECTORY = [
  { inject: 'mkdir:1:ENOSPC', row: 'new dir: mkdir ENOSPC' },
  { inject: 'chmod:1:EPERM', row: 'new dir: chmod EPERM' },
  { inject: 'mktemp:1:ENOSPC', row: 'new dir: temporary file ENOSPC' },
  { inject: 'write:2:EIO', row: 'new dir: second write EIO' },
  { inject: 'rename:1:EIO', row: 'new dir: rename EIO' },
];
const NEW_DIRECTORY_AFTER = [
  { inject: 'diropen@rename:1+:EACCES', row: 'new dir: directory open EACCES, always', fires: 2, step: 'diropen' },
  { inject: 'dirsync@rename:1+:EIO', row: 'new dir: directory fsync EIO, always', fires: 2, step: 'dirsync' },
];

// Runs `c` under `fault` and lists what breaks the rules of its side of the
// rename; `cells` gets the answer and the file for the table.
async function faultCase(c, fault, afterRename, absent, cells, problems) {
  const { dir, name, old } = prepareCase(c, { absent });
  const run = await runStep(c.command, c.args(name), fault.inject);
  const state = fileState(c, name, old);
  const tree = listTree(dir);
  const left = temporariesIn(dir);
  cells.set(`${fault.row}|${c.short}`, `${answerOf(run)} ${state}${left.length > 0 ? '+tmp' : ''}`);
  const at = (what) => `${c.command} under ${fault.inject}${absent ? ' (new directory)' : ''}: ${what}`;
  const fired = run.fires.length;

  if (!afterRename) {
    if (fired !== 1) problems.push(at(`the fault fired ${fired} times`));
    if (!isCodedError(run.outcome)) problems.push(at(`no coded Error: ${describeRun(run)}`));
    const before = absent ? 'absent' : 'old';
    if (state !== before) problems.push(at(`the file is ${state}, not ${before}`));
    const expected = absent ? [] : [dbPath(name)];
    if (JSON.stringify(tree) !== JSON.stringify(expected)) problems.push(at(`left ${tree.join(', ') || 'nothing'} behind`));
    if (absent && fs.existsSync(dir)) problems.push(at('kept the directory it made'));
    return;
  }

  const { run: reference } = (await referenceRuns()).find((entry) => entry.c === c);
  if (fired !== fault.fires) problems.push(at(`the fault fired ${fired} times, not ${fault.fires}`));
  const tries = run.calls.filter((call) => call.step === fault.step && call.afterRename).length;
  if (tries !== 2) problems.push(at(`${fault.step} was made ${tries} times after the rename, not twice`));
  if (run.outcome === null || run.outcome.error || !succeeded(run.outcome.value)) {
    problems.push(at(`did not succeed: ${describeRun(run)}`));
  } else if (reference.outcome !== null) {
    try {
      assert.deepEqual(run.outcome, reference.outcome);
    } catch {
      problems.push(at(`answered ${JSON.stringify(run.outcome.value)}, not ${JSON.stringify(reference.outcome.value)}`));
    }
  }
  if (state !== 'new') problems.push(at(`the file is ${state}, not new`));
  if (JSON.stringify(tree) !== JSON.stringify([dbPath(name)])) problems.push(at(`left ${tree.join(', ')}`));
}

async function faultTable(t, title, faults, commands, { afterRename, absent }) {
  const cells = new Map();
  const problems = [];
  const cases = faults.flatMap((fault) => commands.map((c) => [c, fault]));
  await eachLimited(cases, ([c, fault]) => faultCase(c, fault, afterRename, absent, cells, problems));
  report(t, `${title} (answer, then the database file; +tmp: a temporary file stayed)`,
    table(faults.map((fault) => fault.row), commands.map((c) => c.short), cells));
  assertNoProblems(problems);
}

test('a step failing up to the rename: a coded Error, the former file byte for byte, no temporary file',
  { timeout: 240000 }, (t) => faultTable(t, 'faults up to the rename', BEFORE_RENAME, COMMANDS,
    { afterRename: false, absent: false }));

test('a step failing in a new directory: a coded Error, no file, no temporary file, no directory left',
  { timeout: 120000 }, (t) => faultTable(t, 'faults on the way to a new database', NEW_DIRECTORY, CREATORS,
    { afterRename: false, absent: true }));

test('the directory sync failing after the rename: tried once more, then the answer of a fault-free write',
  { timeout: 180000 }, async (t) => {
    await faultTable(t, 'faults after the rename', AFTER_RENAME, COMMANDS, { afterRename: true, absent: false });
    await faultTable(t, 'faults after the rename, new directory', NEW_DIRECTORY_AFTER, CREATORS,
      { afterRename: true, absent: true });
  });

// -------------------------------------------------------------------- kills

// SIGKILL at each step of a write; `state` is what the file must then be and
// `leaves` whether the killed write leaves its temporary file.
const KILLS = [
  { inject: 'flock:1:kill-after', row: 'lock taken', state: 'old', leaves: false },
  { inject: 'mktemp:1:kill-after', row: 'temporary file made', state: 'old', leaves: true },
  { inject: 'fchmod:1:kill-after', row: 'fchmod done', state: 'old', leaves: true },
  { inject: 'write:1:kill-after', row: 'first write done', state: 'old', leaves: true },
  { inject: 'fsync:1:kill-after', row: 'fsync done', state: 'old', leaves: true },
  { inject: 'close:1:kill-after', row: 'close done', state: 'old', leaves: true },
  { inject: 'rename:1:kill-before', row: 'before the rename', state: 'old', leaves: true },
  { inject: 'rename:1:kill-after', row: 'after the rename', state: 'new', leaves: false },
  { inject: 'diropen@rename:1:kill-before', row: 'before the directory open', state: 'new', leaves: false },
  { inject: 'dirsync@rename:1:kill-after', row: 'after the directory fsync', state: 'new', leaves: false },
];

test('a writer killed at any step leaves the old or the new file whole, and the next write leaves no temporary file',
  { timeout: 240000 }, async (t) => {
    const cells = new Map();
    const problems = [];
    const cases = KILLS.flatMap((kill) => COMMANDS.map((c) => [c, kill]));
    await eachLimited(cases, async ([c, kill]) => {
      const { dir, name, old } = prepareCase(c);
      const at = (what) => `${c.command} killed at ${kill.inject}: ${what}`;
      const run = await runStep(c.command, c.args(name), kill.inject);
      const state = fileState(c, name, old);
      const left = temporariesIn(dir);
      if (run.signal !== 'SIGKILL') problems.push(at(`not killed: ${describeRun(run)}`));
      if (run.fires.length !== 1) problems.push(at(`the kill fired ${run.fires.length} times`));
      if (state !== kill.state) problems.push(at(`the file is ${state}, not ${kill.state}`));
      if (left.length !== (kill.leaves ? 1 : 0)) problems.push(at(`left ${left.length} temporary files`));

      const later = await runStep(c.command, c.later(name, state));
      const afterLater = listTree(dir);
      const leftAfter = temporariesIn(dir);
      cells.set(`${kill.row}|${c.short}`,
        `${state}${left.length ? '+tmp' : ''}>${answerOf(later)}${leftAfter.length ? '+tmp' : ''}`);
      if (later.outcome === null || !succeeded(later.outcome.value)) {
        problems.push(at(`the next write did not succeed: ${describeRun(later)}`));
      } else if (!c.isLater(name)) {
        problems.push(at('the next write is not in the file'));
      }
      if (JSON.stringify(afterLater) !== JSON.stringify([dbPath(name)])) {
        problems.push(at(`after the next write the directory holds ${afterLater.map((file) => path.basename(file)).join(', ')}`));
      }
    });
    report(t, 'kills (file after the kill > answer of the next write; +tmp: a temporary file stayed)',
      table(KILLS.map((kill) => kill.row), COMMANDS.map((c) => c.short), cells));
    assertNoProblems(problems);
  });

// --------------------------------------------------------- left-over files

test('every writing command removes the temporary files killed writers left of its database, and nothing else',
  { timeout: 120000 }, async (t) => {
    const problems = [];
    const results = [];
    // Leftovers as killed writers leave them: empty, cut short, complete
    // (the number of the template's bytes each holds).
    const leftovers = [['vault.tmp.Ab12Cd', 0], ['vault.tmp.000000', 30], ['vault.tmp.zzzzzz', Infinity]];
    // Databases whose names only look like leftovers, which must stay.
    const neighbours = ['vault.tmp', 'vault.tmp.abc12', 'vault.tmp.abc1234', 'vault.tmp.ab-12c',
      'vault.TMP.abcdef', 'vault.tmp.Dir123/inner'];
    const cases = [...COMMANDS.map((c) => ({ c })), { c: COMMANDS.find((c) => c.command === 'writeData'), top: true }];
    await eachLimited(cases, async ({ c, top }) => {
      let dir;
      let name;
      if (top) {
        // The top of the data directory, beside every other case's directory.
        name = uniqueName('steps-top');
        dir = dataDir;
        fs.writeFileSync(dbPath(name), fixture.template, { mode: 0o600 });
      } else {
        ({ dir, name } = prepareCase(c));
      }
      const base = path.basename(name);
      const own = (file) => path.basename(file) === base || path.basename(file).startsWith(`${base}.`)
        || path.dirname(file).startsWith(path.join(dir, `${base}.`));
        for (const [leftover, length] of leftovers) {
        fs.writeFileSync(path.join(dir, leftover.replace('vault', base)),
          fixture.template.subarray(0, length), { mode: 0o600 });
      }
      const kept = neighbours.map((neighbour) => path.join(dir, neighbour.replace('vault', base)));
      for (const file of kept) {
        fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
        fs.writeFileSync(file, fixture.template, { mode: 0o600 });
      }
      const expected = listTree(dir).filter(own)
        .filter((file) => !leftovers.some(([leftover]) => file === path.join(dir, leftover.replace('vault', base))));

      const run = await runStep(c.command, c.args(name));
      const label = `${c.command}${top ? ' at the top of the data directory' : ''}`;
      const tree = listTree(dir).filter(own);
      const stayed = tree.filter((file) => TEMPORARY.test(file) && fs.statSync(file).isFile());
      results.push(`${label.padEnd(40)} ${answerOf(run)}, ${leftovers.length - stayed.length} of ${leftovers.length} removed`);
      if (run.outcome === null || !succeeded(run.outcome.value)) problems.push(`${label}: did not succeed: ${describeRun(run)}`);
      else if (!c.isNew(name)) problems.push(`${label}: the write is not in the file`);
      if (JSON.stringify(tree) !== JSON.stringify(expected)) {
        const missing = expected.filter((file) => !tree.includes(file));
        const remaining = tree.filter((file) => !expected.includes(file));
        problems.push(`${label}: still there: ${remaining.map((file) => path.relative(dir, file)).join(', ') || 'none'}; ` +
          `removed wrongly: ${missing.map((file) => path.relative(dir, file)).join(', ') || 'none'}`);
      }
      for (const file of kept) {
        if (fs.existsSync(file) && !fs.readFileSync(file).equals(fixture.template)) {
          problems.push(`${label}: changed ${path.relative(dir, file)}`);
        }
      }
    });
    report(t, 'planted leftovers (<base>.tmp.XXXXXX) after one write:', results.sort());
    assertNoProblems(problems);
  });

// ------------------------------------------------------------------- names

// Every command that takes a database name, called with `name`.
const NAMED = [
  ['databaseExists', (name) => bridge.databaseExists(name)],
  ['fetchEntries', (name) => bridge.fetchEntries(name, PASS)],
  ['fetchEntry', (name) => bridge.fetchEntry(name, PASS, 'first')],
  ['createEntry', (name) => bridge.createEntry(name, PASS, entryData('added', 'pw'))],
  ['editEntry', (name) => bridge.editEntry(name, PASS, entryData('first', 'changed'))],
  ['checkKey', (name) => bridge.checkKey(name, PASS)],
  ['fetchSalt', (name) => bridge.fetchSalt(name)],
  ['fetchEncrypted', (name) => bridge.fetchEncrypted(name)],
  ['mergeDb', (name) => bridge.mergeDb(name, PASS, PASS, fixture.remote.salt, fixture.remote.content)],
  ['createDbFromRemote', (name) => bridge.createDbFromRemote(name, fixture.remote.salt, fixture.remote.content)],
  ['writeData', (name) => bridge.writeData(name, PASS, 'text')],
  ['readData', (name) => bridge.readData(name, PASS)],
  ['createDB', (name) => bridge.createDB(name, PASS)],
  ['removeEntry', (name) => extra.removeEntry(name, PASS, 'first')],
  ['renameEntry', (name) => extra.renameEntry(name, PASS, 'first', 'renamed')],
  ['changePassphrase', (name) => extra.changePassphrase(name, PASS, NEW_PASS)],
  ['entryHistory', (name) => extra.entryHistory(name, PASS, 'first')],
];

test('a name of the temporary-file form is refused by every command; names that only look alike are not',
  { timeout: 120000 }, (t) => {
    const problems = [];
    const base = uniqueName('steps-name');
    const sub = uniqueName('steps-name-dir');
    // Leftovers of killed writers: a whole database, so that a command that
    // took one for a database would open it.
    const refused = [
      { name: `${base}.tmp.abcdef`, planted: true },
      { name: `${base}.tmp.A1b2C3`, planted: false },
      { name: `${sub}/${base}.tmp.000000`, planted: true },
    ];
    fs.mkdirSync(path.join(dataDir, sub), { mode: 0o700 });
    const counts = [];
    for (const [command, call] of NAMED) {
      let refusals = 0;
      for (const { name, planted } of refused) {
        // Every call starts from the same files, whatever a former one did.
        for (const other of refused) {
          if (other.planted) fs.writeFileSync(dbPath(other.name), fixture.template, { mode: 0o600 });
          else fs.rmSync(dbPath(other.name), { force: true, recursive: true });
        }
        const tree = listTree();
        let answer;
        try {
          answer = `answered ${JSON.stringify(call(name)).slice(0, 80)}`;
        } catch (error) {
          if (error.constructor === Error && error.code === 'ERR_OMBRIX_INVALID_NAME' && error.message.length > 0) {
            refusals += 1;
            answer = null;
          } else {
            answer = `threw ${error.constructor.name} ${error.code}: ${error.message}`;
          }
        }
        if (answer !== null) problems.push(`${command}(${planted ? 'planted ' : ''}${name}): ${answer}`);
        const after = listTree();
        if (JSON.stringify(after) !== JSON.stringify(tree)) problems.push(`${command}(${name}) changed the data directory`);
        if (planted && !fs.readFileSync(dbPath(name)).equals(fixture.template)) {
          problems.push(`${command}(${name}) changed the file`);
        }
      }
      counts.push(`${command.padEnd(18)} ${refusals} of ${refused.length} refused`);
    }
    for (const { name } of refused) fs.rmSync(dbPath(name), { force: true });

    // Not the form: one character short or over, another character, another
    // case, another separator, or the form in a directory's name.
    const u = uniqueName('steps-alike');
    const accepted = [`${u}.tmp.abcde`, `${u}.tmp.abcdefg`, `${u}.tmp.abc-ef`, `${u}.tmp.abcde\u00e9`,
      `${u}.TMP.abcdef`, `${u}.tmpXabcdef`, `${u}.tmp.abcdef/inner`];
    for (const name of accepted) {
      try {
        assert.equal(bridge.writeData(name, PASS, `text of ${name}`), true);
        assert.equal(bridge.readData(name, PASS), `text of ${name}`);
        assert.equal(bridge.databaseExists(name), true);
        assert.equal(bridge.fetchSalt(name).length, 24);
      } catch (error) {
        problems.push(`${name} was not usable as a database name: ${error.code || ''} ${error.message}`);
      }
    }
    report(t, 'names of the temporary-file form:', counts);
    assertNoProblems(problems);
  });
