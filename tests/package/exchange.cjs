'use strict';
// The host's side of a copy exchanged with a build for another processor
// (scripts/steps/cross-test.sh; the other side is the last test of cover.cjs):
//   node exchange.cjs make GIVEN          a database made here, as a remote copy
//   node exchange.cjs check GIVEN BACK    the copy the other build merged and
//                                          handed back opens here, and merging
//                                          it leaves this side nothing to push
// Files written by one build must open with the other, and the merge must
// agree, since devices of both kinds sync one database.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { assertIsolated } = require('../support/isolation');

assertIsolated('scripts/steps/cross-test.sh');

const bridge = require('ombrixbridge');

const PASS = 'correct horse battery staple';
const ENTRIES = ['Straße', 'mail'];

function names(name) {
  const reply = JSON.parse(bridge.fetchEntries(name, PASS));
  assert.equal(reply.status, 'success');
  return reply.data;
}

const [mode, givenFile, backFile] = process.argv.slice(2);
if (mode === 'make') {
  assert.equal(bridge.createDB('exchange', PASS), true);
  for (const entry of ENTRIES) {
    const data = JSON.stringify({ entry_name: entry, username: 'ada', password: `pw ${entry}`, notes: '' });
    assert.equal(JSON.parse(bridge.createEntry('exchange', PASS, data)).status, 'success');
  }
  assert.deepEqual(names('exchange'), ENTRIES);
  fs.writeFileSync(givenFile, JSON.stringify({
    salt: bridge.fetchSalt('exchange'), content: bridge.fetchEncrypted('exchange'), entries: ENTRIES }));
} else if (mode === 'check') {
  const given = JSON.parse(fs.readFileSync(givenFile, 'utf8'));
  const back = JSON.parse(fs.readFileSync(backFile, 'utf8'));
  assert.ok(back.entries.length > given.entries.length, 'the other build added an entry');

  assert.equal(bridge.createDbFromRemote('returned', back.salt, back.content), true);
  assert.deepEqual(names('returned'), back.entries);
  for (const entry of given.entries) {
    assert.equal(JSON.parse(bridge.fetchEntry('returned', PASS, entry)).data.properties.password, `pw ${entry}`);
  }

  // This side, still at the copy it gave, pulls the returned one.
  assert.equal(bridge.createDbFromRemote('exchange', given.salt, given.content), true);
  assert.deepEqual(JSON.parse(bridge.mergeDb('exchange', PASS, PASS, back.salt, back.content)),
    { passphrase_conflict: false, push_pending: false, status: 'success' });
  assert.deepEqual(names('exchange'), back.entries);
  console.log(`exchange: the copy of the other build opens and merges here (${back.entries.join(', ')})`);
} else {
  console.error('usage: node exchange.cjs make GIVEN | check GIVEN BACK');
  process.exitCode = 2;
}
