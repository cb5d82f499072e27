'use strict';
// Devices keeping one database in step through one remote copy, as scripts
// do it: pull the remote salt and content, mergeDb, push fetchSalt and
// fetchEncrypted back when "push_pending" is true. Rounds of random creates
// and edits, with stale pulls (a copy fetched earlier in the round, pushed
// over what others pushed since), then exchanges until every device has
// nothing to push. With `passphraseChange`, one device changes the
// passphrase at a random moment of a random round (the companion command),
// and every device goes on as a user would: a merge whose remote copy does
// not open with the device's passphrase is tried with the passphrases the
// user knows, newest first; nothing is repaired by hand.
//
// Used by sync.test.js; run alone for the figures of a longer simulation:
//   ./scripts/steps/isolated.sh node tests/js/sync-simulation.js 3 50 [seed] [1: a passphrase change]
const PASS = 'shared pass';

const assert = require('node:assert/strict');

const { seededRandom } = require('../support/seeded-random');

function simulate(bridge, uniqueName, { devices: count, rounds, seed = 1, passphraseChange = false, extra = null }) {
  const random = seededRandom(seed);
  const pick = (items) => items[Math.floor(random() * items.length)];
  const changes = [];  // { name, password } in the order made
  let derivations = 0;
  // The passphrases the user has used, oldest first; each device's file is
  // under one of them.
  const passphrases = [PASS];
  const changeAt = passphraseChange
    ? { round: Math.floor(random() * rounds), device: Math.floor(random() * count), step: random() }
    : null;
  let staleAfterChange = 0;  // pushes of a copy pulled before the change, made after it

  const first = uniqueName('device-0');
  bridge.createDB(first, PASS);
  derivations += 1;
  // The names each file holds; no command removes an entry, so a name once
  // held stays. `pass` is the passphrase a copy or a device's file is under.
  const place = { salt: bridge.fetchSalt(first), content: bridge.fetchEncrypted(first), names: new Set(),
    pass: PASS, version: 0 };
  const devices = [{ name: first, names: new Set(), pass: PASS }];
  for (let i = 1; i < count; i += 1) {
    const name = uniqueName(`device-${i}`);
    bridge.createDbFromRemote(name, place.salt, place.content);
    devices.push({ name, names: new Set(), pass: PASS });
  }

  let created = 0;
  function change(device) {
    const password = `pw-${changes.length}`;
    let reply;
    let entryName;
    if (device.names.size === 0 || random() < 0.3) {
      created += 1;
      entryName = `entry-${created}`;
      reply = bridge.createEntry(device.name, device.pass, JSON.stringify({ entry_name: entryName, password }));
      device.names.add(entryName);
    } else {
      entryName = pick([...device.names]);
      reply = bridge.editEntry(device.name, device.pass, JSON.stringify({ entry_name: entryName, password }));
    }
    derivations += 1;
    if (!/"status": "success"/.test(reply)) throw new Error(`change failed: ${reply}`);
    changes.push({ name: entryName, password });
  }

  function changePassphrase(device) {
    const next = `pass-${passphrases.length}`;
    if (!extra.changePassphrase(device.name, device.pass, next)) throw new Error('changePassphrase failed');
    derivations += 2;
    passphrases.push(next);
    device.pass = next;
  }

  // One exchange: pull `copy` (the place as fetched), merge, push when
  // pending. The remote passphrase is the device's own, or else the newest
  // that the user knows which opens the copy.
  function exchange(device, copy = place) {
    const tried = [device.pass, ...[...passphrases].reverse().filter((p) => p !== device.pass)];
    let reply;
    let remotePass;
    for (remotePass of tried) {
      reply = JSON.parse(bridge.mergeDb(device.name, device.pass, remotePass, copy.salt, copy.content));
      derivations += 2;
      if (!reply.passphrase_conflict) break;
    }
    const { status, push_pending: pending } = reply;
    if (status !== 'success') throw new Error(`merge failed: ${JSON.stringify(reply)}`);
    // The merge keeps the remote key unless the passphrase changed here last.
    const salt = bridge.fetchSalt(device.name);
    if (salt === copy.salt) device.pass = remotePass;
    for (const n of copy.names) device.names.add(n);
    if (pending) {
      if (copy.version < changedVersion && place.version >= changedVersion) staleAfterChange += 1;
      Object.assign(place, { salt, content: bridge.fetchEncrypted(device.name),
        names: new Set(device.names), pass: device.pass, version: place.version + 1 });
    }
    return pending;
  }
  // The version of the place at the passphrase change: copies pulled before
  // it are stale for it.
  let changedVersion = Infinity;

  let pushesInRounds = 0;
  for (let round = 0; round < rounds; round += 1) {
    const fetched = { ...place, names: new Set(place.names) };  // what a slow device pulled earlier
    devices.forEach((device, index) => {
      const changesHere = changeAt !== null && changeAt.round === round && changeAt.device === index;
      if (changesHere && changeAt.step < 0.5) {
        changePassphrase(device);
        changedVersion = place.version + 1;
      }
      const r = random();
      if (r < 0.55) change(device);
      else if (r < 0.75) { change(device); change(device); }
      if (changesHere && changeAt.step >= 0.5) {
        changePassphrase(device);
        changedVersion = place.version + 1;
      }
      const s = random();
      if (s < 0.5) pushesInRounds += exchange(device) ? 1 : 0;
      else if (s < 0.75) pushesInRounds += exchange(device, fetched) ? 1 : 0;
    });
  }

  // After the last change: exchanges in turn until a whole pass of devices
  // has nothing to push.
  const settle = [];
  for (let pass = 0; pass < 4; pass += 1) {
    const pending = devices.map((device) => exchange(device));
    settle.push(...pending);
    if (!pending.some(Boolean)) break;
  }

  const documents = devices.map((device) => { derivations += 1; return bridge.readData(device.name, device.pass); });
  return { changes, settle, documents, derivations, pushesInRounds, devices: devices.map((d) => d.name),
    deviceDetails: devices,
    passphrases, place, changeAt, staleAfterChange };
}

// What every run must end with: the same document on every device, each
// change once, the last change of each entry, and settled within one
// exchange each way.
function check(result, devices) {
  const { changes, documents, settle } = result;
  // Every device holds the same document.
  assert.ok(documents.every((text) => text === documents[0]), 'the devices hold different documents');
  const merged = JSON.parse(documents[0]);

  // The log holds each change once: no change lost, none repeated.
  assert.equal(merged.log.length, changes.length);
  const made = changes.map((c) => `${c.name} ${c.password}`).sort();
  const logged = merged.log.map((r) => `${r.entry_name} ${r.entry.properties.password}`).sort();
  assert.deepEqual(logged, made);
  assert.equal(new Set(merged.log.map((r) => r.id)).size, merged.log.length);

  // The entries are the last change made to each name.
  const last = {};
  for (const c of changes) last[c.name] = c.password;
  assert.deepEqual(Object.fromEntries(Object.entries(merged.entries)
    .map(([name, e]) => [name, e.properties.password])), last);

  // After the last change, one exchange each way settles: at most one pass
  // in which devices push, then a pass in which none does.
  assert.ok(settle.length <= 2 * devices, `settle took ${settle.length} exchanges`);
  assert.deepEqual(settle.slice(-devices), new Array(devices).fill(false));
}

// Every device, and the remote copy, opens with the newest passphrase and
// with none older.
function checkPassphrases(result, bridge, uniqueName) {
  const newest = result.passphrases.at(-1);
  const older = result.passphrases.slice(0, -1);
  const remote = uniqueName('remote-copy');
  assert.equal(bridge.createDbFromRemote(remote, result.place.salt, result.place.content), true);
  for (const name of [...result.devices, remote]) {
    assert.equal(bridge.checkKey(name, newest), true, `${name} does not open with ${newest}`);
    for (const old of older) assert.equal(bridge.checkKey(name, old), false, `${name} still opens with ${old}`);
  }
}

module.exports = { simulate, check, checkPassphrases, PASS };
if (require.main === module) {
  const { bridge, uniqueName, extraModulePath } = require('./helpers');
  const [devices = 3, rounds = 50, seed = 1, change = 0] = process.argv.slice(2).map(Number);
  const started = Date.now();
  const result = simulate(bridge, uniqueName,
    { devices, rounds, seed, passphraseChange: change === 1, extra: require(extraModulePath) });
  // A run that ends wrong exits with the assertion's error.
  check(result, devices);
  if (change === 1) checkPassphrases(result, bridge, uniqueName);
  const log = JSON.parse(result.documents[0]).log;
  const settleExchanges = result.settle.length;
  console.log(JSON.stringify({
    devices, rounds, seed,
    changes: result.changes.length,
    finalLogLength: log.length,
    documentBytes: Buffer.byteLength(result.documents[0]),
    allDocumentsEqual: result.documents.every((d) => d === result.documents[0]),
    settleExchanges,
    settlePushes: result.settle.filter(Boolean).length,
    pushesDuringRounds: result.pushesInRounds,
    keyDerivations: result.derivations,
    passphraseChange: result.changeAt,
    stalePushesAfterTheChange: result.staleAfterChange,
    newestPassphrase: result.passphrases.at(-1),
    finalPassphrases: [...new Set(result.deviceDetails.map((d) => d.pass))],
    seconds: (Date.now() - started) / 1000,
  }, null, 2));
}
