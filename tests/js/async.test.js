'use strict';
// The promise API: same answers as the synchronous commands, commands run off
// the main thread one at a time, and the worker's life never holds or breaks
// the process.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { monitorEventLoopDelay, performance } = require('node:perf_hooks');
const { setTimeout: sleep, setImmediate: nextTurn } = require('node:timers/promises');
const { bridge, modulePath, dataDir, uniqueName } = require('./helpers');
const { createClient } = require('ombrixbridge/async');

const root = path.join(__dirname, '..', '..');
const lib = path.join(root, 'lib');
const client = createClient({ modulePath });
test.after(() => client.close());

const COMMANDS = [
  ['createDB', 2], ['databaseExists', 1], ['fetchEntries', 2], ['fetchEntry', 3],
  ['createEntry', 3], ['editEntry', 3], ['checkKey', 2], ['generatePassword', 2],
  ['fetchSalt', 1], ['fetchEncrypted', 1], ['mergeDb', 5], ['createDbFromRemote', 3],
  ['writeData', 3], ['readData', 2],
];

// Commands whose arguments are all type-tested, with the size of
// generatePassword as the one number.
const TYPE_TESTED = COMMANDS.filter(([name]) => name !== 'editEntry');

function entry(name, fields = {}) {
  return JSON.stringify({ entry_name: name, username: 'ada', password: `pw-${name}`, notes: '', ...fields });
}

function describeError(error) {
  return { class: error.constructor, message: error.message, code: error.code, keys: Object.keys(error) };
}

function syncCall(command, args) {
  try {
    return { value: bridge[command](...args) };
  } catch (error) {
    return { error: describeError(error) };
  }
}

async function asyncCall(command, args) {
  const promise = client[command](...args);
  assert.ok(promise instanceof Promise, command);
  try {
    return { value: await promise };
  } catch (error) {
    return { error: describeError(error) };
  }
}

// Random answers (salts, sealed content, passwords) are compared by form.
const base64Shape = ({ value }) => ({ length: value.length, base64: /^[A-Za-z0-9+/]*={0,2}$/.test(value) });
const passwordShape = (alphabet) => ({ value }) => ({
  length: [...value].length, fromAlphabet: [...value].every((c) => alphabet.includes(c)),
});

// One script of calls through every command: good and bad arguments, wrong
// passphrases, every status reply. Each step is [command, args] or
// { command, args, save, shape }; args may be a function of the values saved
// by earlier steps of the same run.
function tableSteps(n) {
  const P = 'pass';
  const steps = [
    ['databaseExists', [n.main]],
    ['checkKey', [n.main, P]],
    ['fetchEntries', [n.main, P]],
    ['createDB', [n.main, P]],
    ['databaseExists', [n.main]],
    ['checkKey', [n.main, P]],
    ['checkKey', [n.main, 'wrong']],
    ['fetchEntries', [n.main, P]],
    ['fetchEntries', [n.main, 'wrong']],
    ['createEntry', [n.main, P, entry('mail')]],
    ['createEntry', [n.main, P, entry('Bank', { extra: 1, password: 5 })]],
    ['createEntry', [n.main, P, entry('mail')]],
    ['createEntry', [n.main, P, 'not json']],
    ['createEntry', [n.main, 'wrong', entry('other')]],
    ['createEntry', [n.main, P, '{}']],
    ['fetchEntries', [n.main, P]],
    ['fetchEntry', [n.main, P, 'mail']],
    ['fetchEntry', [n.main, P, 'Bank']],
    ['fetchEntry', [n.main, P, 'nope']],
    ['fetchEntry', [n.main, 'wrong', 'mail']],
    ['editEntry', [n.main, P, entry('mail', { notes: 'new\nline "quoted"' })]],
    ['editEntry', [n.main, P, entry('nope')]],
    ['editEntry', [n.main, P, '{']],
    ['editEntry', [n.main, 'wrong', entry('mail')]],
    ['fetchEntry', [n.main, P, 'mail']],
    ['writeData', [n.data, P, '[1,2]']],
    ['readData', [n.data, P]],
    ['readData', [n.data, 'wrong']],
    ['checkKey', [n.data, P]],
    ['writeData', [n.data, P, 'lone \uD800 surrogate, \u00e9, \u{1F511}']],
    ['readData', [n.data, P]],
    ['writeData', [n.data, P, 'before\0after']],
    ['readData', [n.data, P]],
    ['checkKey', [n.data, P]],
    ['readData', [n.missing, P]],
    ['fetchSalt', [n.missing]],
    { command: 'fetchSalt', args: [n.main], save: 'salt', shape: base64Shape },
    { command: 'fetchEncrypted', args: [n.main], save: 'content', shape: base64Shape },
    { command: 'generatePassword', args: [16, 'abc'], shape: passwordShape('abc') },
    { command: 'generatePassword', args: [1.9, 'xy'], shape: passwordShape('xy') },
    ['generatePassword', [0, 'abc']],
    ['generatePassword', [NaN, 'abc']],
    ['generatePassword', [2 ** 21, 'abc']],
    ['generatePassword', [8, 'a\0b']],
    { command: 'generatePassword', args: [16, 'é€𝄞'], shape: passwordShape([...'é€𝄞']) },
    { command: 'createDbFromRemote', args: (s) => [n.copy, s.salt, s.content] },
    ['fetchEntries', [n.copy, P]],
    { command: 'createDbFromRemote', args: (s) => [n.copy, 'not base64!', s.content] },
    { command: 'createDbFromRemote', args: (s) => [n.copy, s.salt, 'AAAA\nAAAA'] },
    { command: 'createDbFromRemote', args: (s) => [n.copy, 'AAAA', s.content] },
    ['createDB', [n.remote, 'remote']],
    { command: 'fetchSalt', args: [n.remote], save: 'remoteSalt', shape: base64Shape },
    { command: 'fetchEncrypted', args: [n.remote], save: 'remoteContent', shape: base64Shape },
    { command: 'mergeDb', args: (s) => [n.main, P, 'wrong', s.remoteSalt, s.remoteContent] },
    { command: 'mergeDb', args: (s) => [n.main, P, 'remote', s.remoteSalt, s.remoteContent] },
    ['checkKey', [n.main, 'remote']],
    ['checkKey', [n.main, P]],
    { command: 'fetchSalt', args: [n.main], save: 'mergedSalt', shape: base64Shape },
    { command: 'fetchEncrypted', args: [n.main], save: 'mergedContent', shape: base64Shape },
    { command: 'mergeDb', args: (s) => [n.main, 'remote', 'remote', s.mergedSalt, s.mergedContent] },
    { command: 'mergeDb', args: (s) => [n.main, 'wrong', 'remote', s.mergedSalt, s.mergedContent] },
    { command: 'mergeDb', args: (s) => [n.main, 'remote', 'remote', '###', s.mergedContent] },
    ['fetchEntries', [n.main, 'remote']],
    ['databaseExists', ['..']],
    ['createDB', ['a/../b', P]],
    ['writeData', ['a\0b', P, 'x']],
    // Values of other types, cloneable or not, fail as in the synchronous call.
    ['databaseExists', [() => {}]],
    ['databaseExists', [Symbol('name')]],
    ['databaseExists', [{ method() {} }]],
    ['databaseExists', [new Proxy({}, {})]],
    ['databaseExists', [{ get name() { throw new Error('getter'); } }]],
    ['databaseExists', [new String(n.main)]],
    ['databaseExists', [null]],
    ['databaseExists', [undefined]],
    ['databaseExists', [3n]],
    ['checkKey', [n.main, ['remote']]],
    ['editEntry', [n.main, () => 'remote', '{}']],
    ['editEntry', [n.main, 'remote', 7]],
    ['editEntry', [7, 'remote', '{}']],
    ['generatePassword', [() => 4, 'ab']],
    ['generatePassword', ['4', 'ab']],
    ['generatePassword', [4, Symbol('ab')]],
    ['mergeDb', [n.main, P, P, 'AAAA', { toString() { return 'AAAA'; } }]],
  ];
  // The count and type errors of every command: the first failing argument decides.
  for (const [command, count] of COMMANDS) {
    const good = (i) => (command === 'generatePassword' && i === 0 ? 4 : 'x');
    const bad = (i) => (command === 'generatePassword' && i === 0 ? 'four' : 7);
    steps.push([command, []]);
    steps.push([command, Array.from({ length: count + 1 }, (_, i) => good(i))]);
    if (TYPE_TESTED.some(([name]) => name === command)) {
      for (let index = 0; index < count; index += 1) {
        steps.push([command, Array.from({ length: count }, (_, i) => (i < index ? good(i) : bad(i)))]);
      }
    }
  }
  return steps.map((step) => (Array.isArray(step) ? { command: step[0], args: step[1] } : step));
}

// Runs the script on fresh databases under `dir`; the names are the same in
// both runs, so messages that name a database compare equal.
async function runTable(call, dir) {
  fs.rmSync(path.join(dataDir, dir), { recursive: true, force: true });
  const names = Object.fromEntries(['main', 'data', 'missing', 'copy', 'remote']
    .map((key) => [key, `${dir}/${key}`]));
  const saved = {};
  const results = [];
  for (const [index, step] of tableSteps(names).entries()) {
    const args = typeof step.args === 'function' ? step.args(saved) : step.args;
    const outcome = await call(step.command, args);
    if (step.save) saved[step.save] = outcome.value;
    const compared = step.shape && 'value' in outcome ? { value: step.shape(outcome) } : outcome;
    results.push({ step: `${index} ${step.command}`, ...compared, raw: outcome });
  }
  return results;
}

// The reply kinds seen, to show that the table reaches every one.
function replyKind({ raw }) {
  if ('error' in raw) return raw.error.class.name;
  if (typeof raw.value !== 'string' || !raw.value.startsWith('{"')) return typeof raw.value;
  const reply = JSON.parse(raw.value);
  if ('passphrase_conflict' in reply) return `merge ${raw.value}`;
  return reply.status === 'success' ? 'success' : `error ${reply.type}`;
}

test('both package paths resolve, and the promise API offers the fourteen commands', async (t) => {
  const asyncApi = require('ombrixbridge/async');
  assert.equal(asyncApi, require(path.join(lib, 'async.js')));
  assert.deepEqual(Object.keys(asyncApi),
    [...COMMANDS.map(([name]) => name), 'close', 'extra', 'openVault', 'generatePassphrase', 'createClient']);
  assert.deepEqual(Object.keys(client), [...COMMANDS.map(([name]) => name), 'close', 'extra', 'openVault', 'generatePassphrase']);
  if (path.resolve(modulePath) !== path.join(lib, 'index.js')) {
    t.diagnostic('the package build is not the module under test: its default client is not called');
    return;
  }
  assert.equal(require('ombrixbridge'), bridge);
  // The default client loads the very module of the synchronous API.
  await assert.rejects(asyncApi.databaseExists(),
    (error) => error.constructor === TypeError && error.message === 'databaseExists takes 1 arguments');
  await asyncApi.close();
});

test('every call gives the same result or the same error both ways', async () => {
  const dir = uniqueName('table');
  const expected = await runTable(syncCall, dir);
  const actual = await runTable(asyncCall, dir);
  assert.deepEqual(actual.map(({ raw, ...rest }) => rest), expected.map(({ raw, ...rest }) => rest));

  // Every Error carries its code both ways; TypeErrors carry none.
  const codes = new Set();
  for (const { step, raw } of expected) {
    if (!('error' in raw)) continue;
    if (raw.error.class === Error) {
      assert.match(raw.error.code, /^ERR_OMBRIX_[A-Z0-9_]+$/, step);
      codes.add(raw.error.code);
    } else {
      assert.equal(raw.error.code, undefined, step);
    }
  }
  assert.deepEqual([...codes].sort(), ['ERR_OMBRIX_BAD_BASE64', 'ERR_OMBRIX_BAD_POPULATION',
    'ERR_OMBRIX_BAD_SALT', 'ERR_OMBRIX_INVALID_NAME', 'ERR_OMBRIX_LOCAL_DATABASE', 'ERR_OMBRIX_SIZE']);

  const kinds = new Set(expected.map(replyKind));
  for (const kind of ['boolean', 'string', 'TypeError', 'Error', 'success', 'error db_error',
    'error invalid', 'error invalid_data', 'error entry_already_exists', 'error entry_does_not_exist',
    'merge {"passphrase_conflict": false, "push_pending": false, "status": "success"}',
    'merge {"passphrase_conflict": false, "push_pending": true, "status": "success"}',
    'merge {"passphrase_conflict": true, "push_pending": false, "status": "error"}']) {
    assert.ok(kinds.has(kind), `the table reaches ${kind}`);
  }
});

test('calls made without waiting complete in call order, one after another', async () => {
  const name = uniqueName('order');
  const calls = [
    client.createDB(name, 'p'),
    client.databaseExists(name),
    client.createEntry(name, 'p', entry('one')),
    client.fetchEntries(name),
    client.createEntry(name, 'p', 'not json'),
    client.createEntry(name, 'p', entry('two')),
    client.readData(name, 'p'),
  ];
  const settled = [];
  calls.forEach((call, index) => call.then(() => settled.push(index), () => settled.push(index)));
  const outcomes = await Promise.allSettled(calls);
  assert.deepEqual(settled, [0, 1, 2, 3, 4, 5, 6]);

  assert.equal(outcomes[0].value, true);
  assert.equal(outcomes[1].value, true, 'databaseExists ran after createDB had written');
  assert.equal(outcomes[2].value, '{"data": "one", "status": "success"}');
  assert.equal(outcomes[3].reason.message, 'fetchEntries takes 2 arguments');
  assert.equal(JSON.parse(outcomes[4].value).type, 'invalid_data');
  assert.equal(outcomes[5].value, '{"data": "two", "status": "success"}');
  const log = JSON.parse(outcomes[6].value).log;
  assert.deepEqual(log.map((record) => record.entry_name), ['one', 'two']);
  assert.equal(log[1].parent_id, log[0].id);
});

test('a worker killed during a call: the call that began has an unknown outcome, the queued ones did not run', async () => {
  const workers = [];
  const own = createClient({ modulePath, onWorker: (worker) => workers.push(worker) });
  try {
    const name = uniqueName('kill');
    await own.createDB(name, 'p');
    await own.createEntry(name, 'p', entry('kept'));
    const salt = await own.fetchSalt(name);
    const content = await own.fetchEncrypted(name);

    const merging = own.mergeDb(name, 'p', 'p', salt, content);
    const queued = own.checkKey(name, 'p');
    await sleep(10);  // the worker is inside the merge's first key derivation
    await workers[0].terminate();

    await assert.rejects(merging, (error) => error.constructor === Error
      && error.code === 'ERR_OMBRIX_OUTCOME_UNKNOWN'
      && error.message === 'ombrixbridge/async: mergeDb began but did not answer: the worker thread exited '
        + 'with code 1; it may have completed, so read the database again');
    await assert.rejects(queued, (error) => error.code === 'ERR_OMBRIX_WORKER_EXITED'
      && error.message === 'ombrixbridge/async: checkKey did not run: the worker thread exited with code 1');

    // Native code cannot be stopped halfway: the merge either never began or
    // completed, and the file opens either way.
    assert.equal(await own.checkKey(name, 'p'), true);
    assert.equal(await own.fetchEntries(name, 'p'), '{"data": ["kept"], "status": "success"}');
    assert.equal(workers.length, 2);
  } finally {
    await own.close();
  }
});

test('close() answers the call that began, rejects the queued ones; a later call waits, then starts a new worker', async () => {
  let firstExited = false;
  const started = [];
  const own = createClient({
    modulePath,
    onWorker: (worker) => {
      started.push(firstExited);
      if (started.length === 1) worker.once('exit', () => { firstExited = true; });
    },
  });
  const name = uniqueName('reopen');
  assert.equal(await own.databaseExists(name), false);
  const running = own.createDB(name, 'first');
  const queued = own.checkKey(name, 'first');
  await sleep(10);  // the worker is inside createDB's key derivation
  const closed = own.close();
  const refused = assert.rejects(queued, (error) => error.code === 'ERR_OMBRIX_CLOSED'
    && error.message === 'ombrixbridge/async: checkKey did not run: the client was closed');
  // Native code cannot be stopped: the call that began runs to its end and
  // its caller learns what it did.
  assert.equal(await running, true);
  await refused;

  const again = own.createDB(name, 'second');
  await closed;
  assert.equal(await again, true);
  assert.deepEqual(started, [false, true], 'the second worker started after the first had stopped');
  // The first createDB finished in the old worker before the second one ran.
  assert.equal(await own.checkKey(name, 'second'), true);
  await own.close();
});

test('a worker that ends itself or cannot load the module rejects with a clear error', async () => {
  const fixture = path.join(__dirname, 'fixtures', 'exiting-bridge.js');
  const own = createClient({ modulePath: fixture });
  try {
    assert.equal(await own.databaseExists('any'), true);
    await assert.rejects(own.checkKey('any', 'p'), (error) => error.code === 'ERR_OMBRIX_OUTCOME_UNKNOWN'
      && error.message === 'ombrixbridge/async: checkKey began but did not answer: the worker thread exited '
        + 'with code 3; it may have completed, so read the database again');
    assert.equal(await own.databaseExists('any'), true);
  } finally {
    await own.close();
  }

  const missing = createClient({ modulePath: path.join(__dirname, 'fixtures', 'no-such-module.node') });
  await assert.rejects(missing.databaseExists('any'), (error) => error.code === 'ERR_OMBRIX_WORKER_EXITED'
    && /^ombrixbridge\/async: databaseExists did not run: the worker thread failed: Cannot find module/
      .test(error.message)
    && error.cause instanceof Error);
  await missing.close();
});

// Runs `work` while a 1 ms timer ticks and the event-loop delay is sampled
// at 1 ms resolution. Times are in milliseconds; `busy` is the share of the
// window the main thread spent running rather than waiting for events.
async function watchEventLoop(work) {
  const histogram = monitorEventLoopDelay({ resolution: 1 });
  const ticks = [];
  const timer = setInterval(() => ticks.push(performance.now()), 1);
  histogram.enable();
  await sleep(20);
  const utilization = performance.eventLoopUtilization();
  const start = performance.now();
  await work();
  const end = performance.now();
  const busy = performance.eventLoopUtilization(utilization).utilization;
  await sleep(20);
  histogram.disable();
  clearInterval(timer);
  const during = [start, ...ticks.filter((t) => t > start && t < end), end];
  const largestGap = Math.max(...during.slice(1).map((t, i) => t - during[i]));
  return { maxDelay: histogram.max / 1e6, largestGap, ticks: during.length - 2, duration: end - start, busy };
}

// The same six calls (eight key derivations) made synchronously, each as its
// own task as from separate event handlers, then all at once through the
// promise API; `derivation` is one key derivation timed just before.
async function measureEventLoop(attempt) {
  const P = 'pass';
  const name = uniqueName('loop');
  const remote = uniqueName('loop-remote');
  bridge.createDB(name, P);
  bridge.createDB(remote, P);
  bridge.createEntry(remote, P, entry('remote'));
  const salt = bridge.fetchSalt(remote);
  const content = bridge.fetchEncrypted(remote);
  const calls = (tag) => [
    ...[1, 2, 3, 4].map((i) => ['createEntry', [name, P, entry(`${tag}-${attempt}-${i}`)]]),
    ['mergeDb', [name, P, P, salt, content]],
    ['mergeDb', [name, P, P, salt, content]],
  ];
  const check = (replies) => {
    replies.slice(0, 4).forEach((reply) => assert.equal(JSON.parse(reply).status, 'success'));
    replies.slice(4).forEach((reply) => assert.equal(reply,
      '{"passphrase_conflict": false, "push_pending": true, "status": "success"}'));
  };

  const derivation = Math.min(...[1, 2, 3].map(() => {
    const start = performance.now();
    assert.equal(bridge.checkKey(name, P), true);
    return performance.now() - start;
  }));
  await client.databaseExists(name);  // the worker is up before measuring

  let replies = [];
  const sync = await watchEventLoop(async () => {
    for (const [command, args] of calls('sync')) {
      replies.push(bridge[command](...args));
      await nextTurn();
    }
  });
  check(replies);
  const promised = await watchEventLoop(async () => {
    replies = await Promise.all(calls('async').map(([command, args]) => client[command](...args)));
  });
  check(replies);

  const f = (ms) => `${ms.toFixed(1)} ms`;
  const line = (figures) => `max event-loop delay ${f(figures.maxDelay)}, largest gap between`
    + ` ticks ${f(figures.largestGap)}, ${figures.ticks} ticks in ${f(figures.duration)},`
    + ` main thread busy ${(100 * figures.busy).toFixed(1)}%`;
  console.log(`event loop, attempt ${attempt}: one key derivation ${f(derivation)};`
    + ` 6 calls (8 derivations) synchronous: ${line(sync)}; promise API: ${line(promised)}`);
  return { derivation, sync, promised };
}

test('the event loop keeps running while the promise API derives keys; the synchronous call freezes it', async () => {
  // A call that blocks the main thread does so for a whole derivation, every
  // time. A busy machine can also leave the main thread unscheduled for a
  // while, by chance: that does not happen in three measurements running.
  let figures;
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    figures = await measureEventLoop(attempt);
    const { derivation, sync } = figures;
    assert.ok(sync.maxDelay >= 0.5 * derivation, 'the synchronous calls freeze the event loop');
    assert.ok(sync.largestGap >= 0.5 * derivation, 'the timer stops while a synchronous call runs');
    if (figures.promised.maxDelay < 0.5 * derivation && figures.promised.largestGap < 0.5 * derivation) break;
  }
  const { derivation, promised } = figures;
  assert.ok(promised.maxDelay < 0.5 * derivation, 'the event loop stays responsive');
  assert.ok(promised.largestGap < 0.5 * derivation, 'the timer keeps firing while the worker works');
});

function runChild(script, timeout = 60000) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', script], { cwd: root });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const guard = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the child process did not exit within ${timeout} ms; stderr: ${stderr}`));
    }, timeout);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(guard);
      resolve({ code, stdout, stderr });
    });
  });
}

test('a pending call keeps the process alive, an idle client does not', async () => {
  const name = uniqueName('idle');
  const { code, stdout, stderr } = await runChild(`
    const client = require('ombrixbridge/async').createClient({ modulePath: ${JSON.stringify(modulePath)} });
    const name = ${JSON.stringify(name)};
    // The second call comes after the worker went idle once.
    client.databaseExists(name)
      .then((exists) => client.createDB(name, 'p').then((created) => console.log(JSON.stringify([exists, created]))));`);
  assert.equal(stderr, '');
  assert.equal(code, 0);
  assert.equal(stdout, '[false,true]\n');
  assert.equal(bridge.checkKey(name, 'p'), true);
});

test('close() rejects what is pending and lets the process exit without running the rest', async () => {
  const names = Array.from({ length: 20 }, () => uniqueName('closed'));
  const { code, stdout, stderr } = await runChild(`
    const client = require('ombrixbridge/async').createClient({ modulePath: ${JSON.stringify(modulePath)} });
    const calls = ${JSON.stringify(names)}.map((name) => client.createDB(name, 'p'));
    calls[0].then(() => client.close());
    Promise.allSettled(calls).then((outcomes) => console.log(JSON.stringify(
      outcomes.map((o) => (o.status === 'fulfilled' ? o.value : o.reason.code)))));`);
  assert.equal(stderr, '');
  assert.equal(code, 0);
  const outcomes = JSON.parse(stdout);
  // The second call may have begun when close() came: then it ran to its
  // end and answered; no later one ran.
  assert.deepEqual(outcomes, [true, bridge.databaseExists(names[1]) ? true : 'ERR_OMBRIX_CLOSED',
    ...Array(18).fill('ERR_OMBRIX_CLOSED')]);
  assert.equal(bridge.databaseExists(names[0]), true);
  assert.deepEqual(names.slice(2).filter((name) => bridge.databaseExists(name)), []);
});
