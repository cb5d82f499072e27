'use strict';
// One database handed from host to host, as applications of one user on
// Node.js, Bun and Deno share it: run by scripts/steps/package-test.sh from
// the application directory, under each host in turn in one isolated data
// directory:
//   <host> relay.cjs STATE
// The first run makes the database, 1,000 entries through the vault. Each
// later run reads the file the run before left and merges the copy of
// another device that it handed over in STATE. Every run then lists the
// whole database through the promise API (an answer far over 64 KiB from
// the worker), closes the client, adds an entry of its own and hands on a
// copy of another device that lacks it and holds one the database lacks.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { shareDir, assertIsolated } = require('./isolation');

assertIsolated('scripts/steps/package-test.sh');

const bridge = require('ombrixbridge');
const { openVault } = require('ombrixbridge/vault');
const { createClient } = require('ombrixbridge/async');

const PASS = 'correct horse battery staple';
const NAME = 'relay';
const FIRST = Array.from({ length: 1000 }, (_, i) => `entry ${String(i).padStart(4, '0')}`);
// Bun and Deno give process.version as the Node.js release they follow.
const host = process.versions.bun ? `Bun ${process.versions.bun}`
  : process.versions.deno ? `Deno ${process.versions.deno}` : `Node.js ${process.version}`;

function names(name) {
  const reply = JSON.parse(bridge.fetchEntries(name, PASS));
  assert.equal(reply.status, 'success', JSON.stringify(reply));
  return reply.data;
}

function addEntry(name, entry) {
  const data = JSON.stringify({ entry_name: entry, username: host, password: `pw ${entry}`, notes: '' });
  assert.equal(JSON.parse(bridge.createEntry(name, PASS, data)).status, 'success');
}

async function main() {
  const stateFile = process.argv[2];
  const state = fs.existsSync(stateFile)
    ? JSON.parse(fs.readFileSync(stateFile, 'utf8'))
    : { runs: [], entries: [], copy: null };
  const run = state.runs.length;

  if (run === 0) {
    const vault = openVault(NAME, PASS, { create: true });
    const entries = FIRST.map((entry, i) => ({ name: entry,
      properties: { username: `user ${i}`, url: `https://site${i}.example/login`, password: `pw ${i}` } }));
    assert.equal(vault.createMany(entries), FIRST.length);
    vault.lock();
  } else {
    // The file as the host before left it, then the other device's copy:
    // each holds an entry the other lacks.
    assert.deepEqual(names(NAME), state.entries);
    assert.deepEqual(JSON.parse(bridge.mergeDb(NAME, PASS, PASS, state.copy.salt, state.copy.content)),
      { passphrase_conflict: false, push_pending: true, status: 'success' });
  }
  const expected = [...FIRST, ...state.runs.flatMap((label, i) => [`run ${i} ${label}`, `copy ${i} ${label}`])].sort();
  assert.deepEqual(names(NAME), expected);
  // The module's data directory is the one this host's scripts see (the
  // user database's home; Bun's os.userInfo() reads HOME).
  assert.equal(fs.existsSync(path.join(shareDir, 'divevarizu', NAME)), true);

  const client = createClient();
  const vault = await client.openVault(NAME, PASS);
  const list = await vault.list();
  assert.ok(JSON.stringify(list).length >= 64 * 1024);
  assert.deepEqual(list.map((entry) => entry.name), expected);
  assert.deepEqual(list.find((entry) => entry.name === 'entry 0999').properties,
    { url: 'https://site999.example/login', username: 'user 999' });
  for (const [i, label] of state.runs.entries()) {
    for (const entry of [`run ${i} ${label}`, `copy ${i} ${label}`]) {
      const { properties } = await vault.get(entry);
      assert.deepEqual([properties.username, properties.password], [label, `pw ${entry}`], entry);
    }
  }
  await client.close();
  assert.equal(await vault.isLocked(), true);

  const copy = `copy-${run}`;
  assert.equal(bridge.createDbFromRemote(copy, bridge.fetchSalt(NAME), bridge.fetchEncrypted(NAME)), true);
  addEntry(copy, `copy ${run} ${host}`);
  addEntry(NAME, `run ${run} ${host}`);
  fs.writeFileSync(stateFile, JSON.stringify({
    runs: [...state.runs, host],
    entries: names(NAME),
    copy: { salt: bridge.fetchSalt(copy), content: bridge.fetchEncrypted(copy) },
  }));
  console.log(`relay ${run} under ${host}: ${list.length} entries ${run === 0 ? 'made' : 'read and merged'}, ` +
    `listed (${Math.round(JSON.stringify(list).length / 1024)} KiB) and handed on`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
