'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { bridge, modulePath, dataDir, uniqueName, dbPath, listTree } = require('./helpers');

const COMMANDS = [
  ['createDB', 2], ['databaseExists', 1], ['fetchEntries', 2], ['fetchEntry', 3],
  ['createEntry', 3], ['editEntry', 3], ['checkKey', 2], ['generatePassword', 2],
  ['fetchSalt', 1], ['fetchEncrypted', 1], ['mergeDb', 5], ['createDbFromRemote', 3],
  ['writeData', 3], ['readData', 2],
];

// The message of each argument's type test, in order; null where no test is made.
const TYPE_MESSAGES = {
  createDB: ['First argument should be a string', 'Second argument should be a string'],
  databaseExists: ['Wrong arguments'],
  fetchEntries: ['Wrong arguments', 'Wrong arguments'],
  fetchEntry: ['Wrong arguments', 'Wrong arguments', 'Wrong arguments'],
  createEntry: ['Wrong arguments', 'Wrong arguments', 'Wrong arguments'],
  editEntry: ['Wrong arguments', null, null],
  checkKey: ['Wrong arguments', 'Wrong arguments'],
  generatePassword: ['Size should be an integer', 'Population should be a string'],
  fetchSalt: ['Wrong arguments'],
  fetchEncrypted: ['Wrong arguments'],
  mergeDb: ['database_name must be a string', 'passphrase must be a string',
    'remote_passphrase must be a string', 'salt must be a string', 'content must be a string'],
  createDbFromRemote: ['database_name must be a string', 'salt must be a string',
    'content must be a string'],
  writeData: ['Wrong arguments', 'Wrong arguments', 'Wrong arguments'],
  readData: ['Wrong arguments', 'Wrong arguments'],
};

function validArgument(command, index) {
  return command === 'generatePassword' && index === 0 ? 4 : uniqueName('arg');
}

function wrongArgument(command, index) {
  return command === 'generatePassword' && index === 0 ? '12' : 7;
}

test('exports exactly the fourteen commands, in order, each a function', () => {
  assert.deepEqual(Object.keys(bridge), COMMANDS.map(([name]) => name));
  for (const [name] of COMMANDS) assert.equal(typeof bridge[name], 'function', name);
});

test('a wrong argument count throws the count TypeError and touches nothing', () => {
  const before = listTree();
  for (const [name, count] of COMMANDS) {
    for (const n of [0, count - 1, count + 1]) {
      if (n === count || n < 0) continue;
      const args = Array.from({ length: n }, (_, i) => validArgument(name, i));
      assert.throws(() => bridge[name](...args),
        (error) => error instanceof TypeError && error.message === `${name} takes ${count} arguments`
          && !('code' in error),
        `${name} with ${n} arguments`);
    }
  }
  assert.deepEqual(listTree(), before);
});

test('the first argument of a wrong type decides the TypeError', () => {
  const before = listTree();
  for (const [name, count] of COMMANDS) {
    TYPE_MESSAGES[name].forEach((message, index) => {
      if (message === null) return;
      // Every later argument is wrong too: only the first failing one may speak.
      const args = Array.from({ length: count },
        (_, i) => (i < index ? validArgument(name, i) : wrongArgument(name, i)));
      assert.throws(() => bridge[name](...args),
        (error) => error instanceof TypeError && error.message === message && !('code' in error),
        `${name} argument ${index}`);
    });
  }
  for (const value of [null, undefined, {}, [], true, 3n]) {
    assert.throws(() => bridge.databaseExists(value),
      (error) => error instanceof TypeError && error.message === 'Wrong arguments');
  }
  assert.deepEqual(listTree(), before);
});

test('databaseExists follows what stands at the database path', () => {
  const file = uniqueName('file');
  const dir = uniqueName('dir');
  assert.equal(bridge.databaseExists(file), false);
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(dbPath(file), 'anything');
  fs.mkdirSync(dbPath(dir));
  assert.equal(bridge.databaseExists(file), true);
  assert.equal(bridge.databaseExists(dir), true);
  assert.equal(bridge.databaseExists(`${file}.db`), false);
  assert.equal(bridge.databaseExists(`${dir}/inner`), false);
  assert.equal(bridge.databaseExists('x..y'), false);
  // Names too long for the file system name nothing that can exist.
  for (const name of ['x'.repeat(256), `${'x'.repeat(300)}/db`, 'd/'.repeat(2100)]) {
    assert.equal(bridge.databaseExists(name), false, `${name.length} bytes`);
  }
});

test('names that leave the data directory or hold a zero byte are refused', () => {
  fs.mkdirSync(dataDir, { recursive: true });
  const before = listTree(path.dirname(dataDir));
  for (const name of ['..', '../x', 'a/../b', 'x/../../y', '..//..', 'a\0b']) {
    for (const call of [() => bridge.databaseExists(name), () => bridge.fetchSalt(name),
      () => bridge.writeData(name, 'pass', 'text'), () => bridge.createDB(name, 'pass')]) {
      assert.throws(call, (error) => error.constructor === Error
        && /Invalid database name/.test(error.message) && error.code === 'ERR_OMBRIX_INVALID_NAME',
        JSON.stringify(name));
    }
  }
  assert.deepEqual(listTree(path.dirname(dataDir)), before);
});

test('the data directory follows the user database, not HOME', () => {
  const fakeHome = fs.mkdtempSync(path.join(os.tmpdir(), 'fake-home-'));
  try {
    const onlyInFake = uniqueName('fake');
    const onlyInReal = uniqueName('real');
    fs.mkdirSync(path.join(fakeHome, '.local/share/divevarizu'), { recursive: true });
    fs.writeFileSync(path.join(fakeHome, '.local/share/divevarizu', onlyInFake), 'x');
    fs.mkdirSync(dataDir, { recursive: true });
    fs.writeFileSync(dbPath(onlyInReal), 'x');
    const script = `const b = require(${JSON.stringify(modulePath)});
      console.log(JSON.stringify([b.databaseExists(${JSON.stringify(onlyInFake)}),
        b.databaseExists(${JSON.stringify(onlyInReal)})]));`;
    const output = execFileSync(process.execPath, ['-e', script],
      { env: { ...process.env, HOME: fakeHome }, encoding: 'utf8' });
    assert.deepEqual(JSON.parse(output), [false, true]);
  } finally {
    fs.rmSync(fakeHome, { recursive: true, force: true });
  }
});

test('the module loads and works inside worker threads', async () => {
  const name = uniqueName('worker');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(dbPath(name), 'x');
  const code = `const { parentPort, workerData } = require('node:worker_threads');
    const b = require(workerData.modulePath);
    parentPort.postMessage({ keys: Object.keys(b), exists: b.databaseExists(workerData.name) });`;
  for (let round = 0; round < 2; round += 1) {
    const result = await new Promise((resolve, reject) => {
      const worker = new Worker(code, { eval: true, workerData: { modulePath, name } });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    assert.equal(result.keys.length, 14);
    assert.equal(result.exists, true);
  }
});
