'use strict';
// The promise API and workers at the end of their life, each case in a
// process of its own whose exit code is checked: a process that ends, exits,
// closes its client or terminates its worker after answers large enough for
// the engine to keep outside its heap; a client closed at any moment of its
// first calls; thousands of queued calls cut short by close().
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { bridge, uniqueName, loadVault } = require('./helpers');

const child = path.join(__dirname, 'fixtures', 'async-lifetime-child.js');

function run(scenario, args = {}, timeout = 120000) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [child, scenario, JSON.stringify(args)]);
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (chunk) => { stdout += chunk; });
    proc.stderr.on('data', (chunk) => { stderr += chunk; });
    const guard = setTimeout(() => proc.kill('SIGKILL'), timeout);
    proc.on('error', reject);
    proc.on('exit', (code, signal) => {
      clearTimeout(guard);
      resolve({ code, signal, stderr, answer: stdout.trim() === '' ? null : JSON.parse(stdout.trim().split('\n').at(-1)) });
    });
  });
}

// Runs `jobs` a few at a time.
async function inBatches(jobs, width = 6) {
  const results = [];
  for (let at = 0; at < jobs.length; at += width) {
    results.push(...await Promise.all(jobs.slice(at, at + width).map((job) => job())));
  }
  return results;
}

function assertClean(result, what) {
  assert.deepEqual([result.code, result.signal], [0, null], `${what}: exit ${result.code ?? result.signal}; ${result.stderr}`);
  assert.equal(result.stderr, '', what);
}

test('after a large answer the process ends cleanly however the worker goes', { timeout: 300000 }, async () => {
  const cases = [
    ['end', { listed: 1000 }],
    ['exit', { notes: 256 * 1024 }],
    ['close', { audited: 1000 }],
    ['terminate', { read: 256 * 1024 }],
    ['worker', { listed: 1000 }],
    ['again', { listed: [1000, true, 1000, true, 1000, true] }],
  ];
  const results = await inBatches(cases.map(([scenario]) => () => run(scenario, { name: uniqueName(scenario) })));
  cases.forEach(([scenario, expected], i) => {
    assertClean(results[i], scenario);
    assert.deepEqual(results[i].answer, expected, scenario);
  });
});

test('close() at any moment of the first openVault, totp or changePassphrase: no abort, an honest answer', { timeout: 300000 }, async (t) => {
  const delays = Array.from({ length: 11 }, (_, i) => i * 10);
  const { openVault } = loadVault();
  const jobs = [];
  for (const delay of delays) {
    const opened = uniqueName('close-open');
    jobs.push(async () => ({ method: 'openVault', name: opened, delay,
      result: await run('closing', { method: 'openVault', name: opened, delay }) }));

    const totpName = uniqueName('close-totp');
    const made = openVault(totpName, 'pw', { create: true, lockAfterMs: 0 });
    made.create('otp', { totp: 'JBSWY3DPEHPK3PXP' });
    made.lock();
    jobs.push(async () => ({ method: 'totp', name: totpName, delay,
      result: await run('closing', { method: 'totp', name: totpName, current: 'pw', delay }) }));

    const changed = uniqueName('close-change');
    assert.equal(bridge.createDB(changed, 'old'), true);
    jobs.push(async () => ({ method: 'changePassphrase', name: changed, delay,
      result: await run('closing', { method: 'changePassphrase', name: changed, current: 'old', next: 'new', delay }) }));
  }
  const outcomes = {};
  for (const { method, name, delay, result } of await inBatches(jobs)) {
    const what = `${method} closed after ${delay} ms`;
    assertClean(result, what);
    const { answer } = result;
    // The call either ran and answered, or never ran: nothing in between.
    assert.ok('ok' in answer || answer.code === 'ERR_OMBRIX_CLOSED', `${what}: ${JSON.stringify(answer)}`);
    const ran = 'ok' in answer;
    (outcomes[method] ??= { answered: 0, closed: 0 })[ran ? 'answered' : 'closed'] += 1;
    if (method === 'openVault') assert.equal(bridge.databaseExists(name), ran, what);
    if (method === 'totp' && ran) assert.match(answer.ok.code, /^[0-9]{6}$/, what);
    if (method === 'changePassphrase') {
      assert.deepEqual([bridge.checkKey(name, 'new'), bridge.checkKey(name, 'old')], [ran, !ran], what);
    }
  }
  t.diagnostic(`answered or closed, by method: ${JSON.stringify(outcomes)}`);
});

test('10,000 calls queued across a vault and the commands, then close(): every promise settles and the process exits 0',
  { timeout: 300000 }, async (t) => {
    for (const delay of [0, 1000]) {
      const name = uniqueName('flood');
      const result = await run('flood', { name, calls: 10000, delay });
      assertClean(result, `close() after ${delay} ms`);
      const { created, ...settled } = result.answer;
      assert.equal(Object.values(settled).reduce((sum, count) => sum + count, 0), 10000);
      assert.deepEqual(Object.keys(settled).filter((key) => key !== 'ok' && key !== 'ERR_OMBRIX_CLOSED'), [],
        JSON.stringify(result.answer));
      // Every create that answered is in the file, and none that was refused.
      const { openVault } = loadVault();
      const vault = openVault(name, 'pw', { lockAfterMs: 0 });
      assert.equal(vault.list().length, created);
      vault.lock();
      t.diagnostic(`close() after ${delay} ms: ${JSON.stringify(result.answer)}`);
    }
  });
