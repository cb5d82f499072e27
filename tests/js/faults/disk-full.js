'use strict';
// Run by faults.test.js in a mount namespace of its own, with a 64 KiB tmpfs
// over the data directory. Fills that file system, then checks that every
// writing command fails with a script Error, leaves the former file byte for
// byte and no temporary file, and works again once space is back.
// Exits non-zero (with the assertion on stderr) when a check fails.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { bridge, dataDir, dbPath, listTree, tempFilesIn } = require('../helpers');

const PASS = 'disk full passphrase';
const PAGE = 4096;
const SUCCESS_NEW = '{"data": "third", "status": "success"}';

// The tmpfs must really be the small one, else nothing below fills it.
const { blocks, bsize } = fs.statfsSync(dataDir);
assert.ok(blocks * bsize <= 64 * 1024, `${dataDir} is not the small file system`);

function noSpaceError(error) {
  return error.constructor === Error && /No space left on device/.test(error.message);
}

// Fills the file system with one-page files; returns their paths.
function fill() {
  const fillers = [];
  for (let i = 0; ; i += 1) {
    const file = path.join(dataDir, `filler-${i}`);
    try {
      fs.writeFileSync(file, Buffer.alloc(PAGE, 0x2e));
      fillers.push(file);
    } catch (error) {
      if (error.code !== 'ENOSPC') throw error;
      fs.rmSync(file, { force: true });
      return fillers;
    }
  }
}

// Every call must throw, change no file and leave no temporary file.
function expectNoSpace(calls) {
  const tree = listTree();
  const bytes = fs.readFileSync(dbPath('vault'));
  for (const [label, call] of calls) {
    assert.throws(call, noSpaceError, label);
    assert.deepEqual(fs.readFileSync(dbPath('vault')), bytes, `${label} changed the file`);
    assert.deepEqual(tempFilesIn(), [], `${label} left a temporary file`);
    assert.deepEqual(listTree(), tree, `${label} changed the tree`);
  }
}

// A database of about three pages: two entries with long notes, each stored
// twice (entry and change-log copy).
assert.equal(bridge.createDB('vault', PASS), true);
for (const name of ['first', 'second']) {
  const reply = bridge.createEntry('vault', PASS,
    JSON.stringify({ entry_name: name, username: name, notes: name[0].repeat(2500) }));
  assert.equal(reply, `{"data": "${name}", "status": "success"}`);
}
const original = bridge.readData('vault', PASS);
assert.ok(fs.statSync(dbPath('vault')).size > 2 * PAGE);
const remote = { salt: bridge.fetchSalt('vault'), content: bridge.fetchEncrypted('vault') };

const writers = [
  ['createEntry', () => bridge.createEntry('vault', PASS, '{"entry_name": "third"}')],
  ['editEntry', () => bridge.editEntry('vault', PASS, '{"entry_name": "first", "password": "new"}')],
  ['mergeDb', () => bridge.mergeDb('vault', PASS, PASS, remote.salt, remote.content)],
  ['createDbFromRemote', () => bridge.createDbFromRemote('vault', remote.salt, remote.content)],
  ['writeData (large)', () => bridge.writeData('vault', PASS, 'w'.repeat(3 * PAGE))],
];
const smallWriters = [
  ['createDB', () => bridge.createDB('vault', PASS)],
  ['writeData (small)', () => bridge.writeData('vault', PASS, 'small')],
  ['createDB of a new name', () => bridge.createDB('fresh', PASS)],
  ['writeData of a new name', () => bridge.writeData('fresh', PASS, 'small')],
];

// Not one free page: every write fails at its first byte.
const fillers = fill();
assert.ok(fillers.length >= 4, `only ${fillers.length} filler pages fitted`);
expectNoSpace([...writers, ...smallWriters]);

// One free page: the writes of the whole database fail part way through.
fs.rmSync(fillers.pop());
expectNoSpace(writers);

// Space is back: the same calls succeed, and the module state is sound.
for (const file of fillers) fs.rmSync(file);
assert.equal(bridge.readData('vault', PASS), original);
assert.equal(bridge.createEntry('vault', PASS, '{"entry_name": "third"}'), SUCCESS_NEW);
assert.match(bridge.editEntry('vault', PASS, '{"entry_name": "first", "password": "new"}'),
  /"password": "new".*"status": "success"/);
assert.equal(bridge.fetchEntries('vault', PASS),
  '{"data": ["first", "second", "third"], "status": "success"}');
assert.equal(bridge.mergeDb('vault', PASS, PASS, remote.salt, remote.content),
  '{"passphrase_conflict": false, "push_pending": true, "status": "success"}');
assert.equal(bridge.createDbFromRemote('vault', remote.salt, remote.content), true);
assert.equal(bridge.readData('vault', PASS), original);
assert.equal(bridge.writeData('vault', PASS, 'w'.repeat(3 * PAGE)), true);
assert.equal(bridge.readData('vault', PASS), 'w'.repeat(3 * PAGE));
assert.equal(bridge.createDB('vault', PASS), true);
assert.equal(bridge.fetchEntries('vault', PASS), '{"data": [], "status": "success"}');
assert.equal(bridge.createDB('fresh', PASS), true);
assert.equal(bridge.checkKey('fresh', PASS), true);
assert.deepEqual(tempFilesIn(), []);
process.stdout.write('disk full checks passed\n');
