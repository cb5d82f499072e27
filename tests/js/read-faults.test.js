'use strict';
// The vault with the system failing to open or read a database file that is
// there. Each case runs openVault, or openVault and one method, in a child
// with a libc shim preloaded (faults/inject.c) that fails one open or one
// read of the file in that call. Every case must answer ERR_OMBRIX_STORAGE
// with the system's reason in the message: ERR_OMBRIX_NOT_FOUND would have
// an application offer to make a new database, ERR_OMBRIX_CANNOT_OPEN ask
// for the passphrase again. The file stays byte for byte as it was, and
// nothing else is left beside it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { bridge, dataDir, uniqueName, dbPath, listTree, loadVault } = require('./helpers');
const { buildShim, runWithShim, eachLimited } = require('./faults/shim');

const PASS = 'read passphrase';
const CHILD = path.join(__dirname, 'faults', 'vault-call.js');

let work;  // the shim and the children's fault logs
let shim;
const fixture = {};

test.before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-read-faults-'));
  shim = buildShim(work);

  // The database every case starts from: an entry with a one-time-code
  // secret for totp, one with a password for audit. And a copy holding one
  // entry more under the same salt, which merge opens with the held key.
  const template = uniqueName('read-template');
  const vault = loadVault().openVault(template, PASS, { create: true });
  vault.create('first', { username: 'ada', password: 'pw-first' });
  vault.create('second', { totp: 'JBSWY3DPEHPK3PXP' });
  vault.lock();
  fixture.template = fs.readFileSync(dbPath(template));
  const remote = uniqueName('read-remote');
  fs.writeFileSync(dbPath(remote), fixture.template, { mode: 0o600 });
  assert.match(bridge.createEntry(remote, PASS, JSON.stringify({ entry_name: 'remote-only' })), /success/);
  fixture.remote = { salt: bridge.fetchSalt(remote), content: bridge.fetchEncrypted(remote) };
  assert.equal(fixture.remote.salt, bridge.fetchSalt(template));
});

test.after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// openVault alone, then every method of an open vault; `args` are made
// when the fixture is there.
const CALLS = [
  { label: 'openVault', method: null },
  { label: 'list', method: 'list', args: () => [] },
  { label: 'get', method: 'get', args: () => ['first'] },
  { label: 'search', method: 'search', args: () => ['ada'] },
  { label: 'create', method: 'create', args: () => ['added', { username: 'new' }] },
  { label: 'update', method: 'update', args: () => ['first', { username: 'changed' }] },
  { label: 'remove', method: 'remove', args: () => ['first'] },
  { label: 'rename', method: 'rename', args: () => ['first', 'renamed'] },
  { label: 'history', method: 'history', args: () => ['first'] },
  { label: 'merge', method: 'merge', args: () => [fixture.remote.salt, fixture.remote.content] },
  { label: 'changePassphrase', method: 'changePassphrase', args: () => [PASS, 'next passphrase'] },
  { label: 'totp', method: 'totp', args: () => ['second', { at: 0 }] },
  { label: 'audit', method: 'audit', args: () => [{ at: 0 }] },
  { label: 'createMany', method: 'createMany', args: () => [[{ name: 'many', properties: {} }]] },
];

// One call of `step` fails with `action`: the call's first of them, or its
// last (for a read, the sealed document's, which begins at byte 47).
// `message` is the whole message the vault must answer, with glibc's words.
const FAULTS = [
  { row: 'open EIO', step: 'open', which: 'first', action: 'EIO',
    message: 'Could not open the database file: Input/output error' },
  { row: 'open EACCES', step: 'open', which: 'first', action: 'EACCES',
    message: 'Could not open the database file: Permission denied' },
  { row: 'open EMFILE', step: 'open', which: 'first', action: 'EMFILE',
    message: 'Could not open the database file: Too many open files' },
  { row: 'first read EIO', step: 'read', which: 'first', action: 'EIO',
    message: 'Could not read the database file: Input/output error' },
  { row: 'last read EIO', step: 'read', which: 'last', action: 'EIO',
    message: 'Could not read the database file: Input/output error' },
];

// A directory of its own for each case (the writer lock is the directory's)
// holding a copy of the template.
function prepareCase(c) {
  const dirName = uniqueName(`read-${c.label}`);
  const name = `${dirName}/vault`;
  fs.mkdirSync(path.join(dataDir, dirName), { mode: 0o700 });
  fs.writeFileSync(dbPath(name), fixture.template, { mode: 0o600 });
  return { dir: path.join(dataDir, dirName), name };
}

// Runs the call `c` on the database `name` in a child with the shim
// preloaded, `fault` (an OMBRIX_FAULT text) injected when given.
function runCall(c, name, fault = null) {
  const args = [CHILD, name, PASS];
  if (c.method !== null) args.push(c.method, JSON.stringify(c.args()));
  return runWithShim({ shim, work, faultDir: dataDir, args, fault });
}

function describeRun(run) {
  const outcome = run.outcome === null ? `no outcome (exit ${run.code}, ${run.signal})`
    : JSON.stringify(run.outcome).slice(0, 300);
  return `${outcome}${run.stderr ? `; stderr: ${run.stderr.trim().slice(0, 300)}` : ''}`;
}

// The outcome of the call under test: openVault's, or the method's.
function outcomeOf(c, run) {
  if (run.outcome === null) return null;
  return c.method === null ? run.outcome.opened : run.outcome.called;
}

function answerOf(outcome) {
  if (!outcome) return 'none';
  if (outcome.error) return (outcome.error.code || outcome.error.name).replace(/^ERR_OMBRIX_/, '');
  return 'ok';
}

test('every failed open or read of the file in openVault or a vault method: ERR_OMBRIX_STORAGE with the reason, the file as it was',
  { timeout: 240000 }, async (t) => {
    const problems = [];
    // Without a fault: every call succeeds, and the shim counts the opens
    // and reads each makes, after those of openVault.
    const counted = new Map();
    await eachLimited(CALLS, async (c) => {
      const { name } = prepareCase(c);
      const run = await runCall(c, name);
      const outcome = outcomeOf(c, run);
      if (run.fires.length !== 0 || !outcome || outcome.error || (c.method !== null && run.outcome.opened.error)) {
        problems.push(`${c.label} without a fault: ${describeRun(run)}`);
      }
      counted.set(c, { open: run.calls.filter((call) => call.step === 'open').length,
        read: run.calls.filter((call) => call.step === 'read').length });
    });
    const opening = counted.get(CALLS[0]);
    for (const c of CALLS.slice(1)) {
      for (const step of ['open', 'read']) {
        if (counted.get(c)[step] <= opening[step]) problems.push(`${c.label} made no ${step} of its own`);
      }
    }
    if (opening.open === 0 || opening.read === 0) problems.push('openVault opened or read nothing the shim counted');
    assert.ok(problems.length === 0, problems.join('\n'));

    const cells = new Map();
    const cases = FAULTS.flatMap((fault) => CALLS.map((c) => [c, fault]));
    await eachLimited(cases, async ([c, fault]) => {
      const before = c.method === null ? 0 : opening[fault.step];
      const call = fault.which === 'first' ? before + 1 : counted.get(c)[fault.step];
      const inject = `${fault.step}:${call}:${fault.action}`;
      const at = (what) => `${c.label} under ${fault.row} (${inject}): ${what}`;
      const { dir, name } = prepareCase(c);
      const run = await runCall(c, name, inject);
      const outcome = outcomeOf(c, run);
      cells.set(`${fault.row}|${c.label}`, answerOf(outcome));
      if (run.fires.length !== 1) problems.push(at(`the fault fired ${run.fires.length} times`));
      if (c.method !== null && (run.outcome === null || run.outcome.opened.error)) {
        problems.push(at(`openVault did not succeed: ${describeRun(run)}`));
      } else if (!outcome || !outcome.error) {
        problems.push(at(`no error: ${describeRun(run)}`));
      } else {
        const { error } = outcome;
        if (error.name !== 'Error' || error.code !== 'ERR_OMBRIX_STORAGE' || error.message !== fault.message) {
          problems.push(at(`threw ${error.name} ${error.code}: ${error.message}`));
        }
      }
      if (!fs.readFileSync(dbPath(name)).equals(fixture.template)) problems.push(at('the file changed'));
      const tree = listTree(dir);
      if (JSON.stringify(tree) !== JSON.stringify([dbPath(name)])) problems.push(at(`left ${tree.join(', ')}`));
    });

    const columns = CALLS.map((c) => c.label);
    const widths = columns.map((column) =>
      Math.max(column.length, ...FAULTS.map((fault) => (cells.get(`${fault.row}|${column}`) || '-').length)));
    const label = Math.max(...FAULTS.map((fault) => fault.row.length));
    t.diagnostic('answers (STORAGE: ERR_OMBRIX_STORAGE)');
    t.diagnostic(`  ${''.padEnd(label)}  ${columns.map((column, i) => column.padEnd(widths[i])).join('  ')}`);
    for (const fault of FAULTS) {
      t.diagnostic(`  ${fault.row.padEnd(label)}  ${columns.map((column, i) =>
        (cells.get(`${fault.row}|${column}`) || '-').padEnd(widths[i])).join('  ').trimEnd()}`);
    }
    assert.ok(problems.length === 0, `${problems.length} problems:\n${problems.join('\n')}`);
  });
