'use strict';
// Devices keeping one database in step through one remote copy, as scripts
// do it: pull the remote salt and content, mergeDb, push fetchSalt and
// fetchEncrypted back when "push_pending" is true. Rounds of random creates
// and edits, with stale pulls (a copy fetched earlier in the round, pushed
// over what others pushed since), then exchanges until every device has
// nothing to push.
//
// Used by sync.test.js; run alone for the figures of a longer simulation:
//   ./scripts/steps/isolated.sh node tests/js/sync-simulation.js 3 50
const PASS = 'shared pass';

const { seededRandom } = require('../support/seeded-random');

function simulate(bridge, uniqueName, { devices: count, rounds, seed = 1 }) {
  const random = seededRandom(seed);
  const pick = (items) => items[Math.floor(random() * items.length)];
  const changes = [];  // { name, password } in the order made
  let derivations = 0;

  const first = uniqueName('device-0');
  bridge.createDB(first, PASS);
  derivations += 1;
  // The names each file holds; no command removes an entry, so a name once
  // held stays.
  const place = { salt: bridge.fetchSalt(first), content: bridge.fetchEncrypted(first), names: new Set() };
  const devices = [{ name: first, names: new Set() }];
  for (let i = 1; i < count; i += 1) {
    const name = uniqueName(`device-${i}`);
    bridge.createDbFromRemote(name, place.salt, place.content);
    devices.push({ name, names: new Set() });
  }

  let created = 0;
  function change(device) {
    const password = `pw-${changes.length}`;
    let reply;
    let entryName;
    if (device.names.size === 0 || random() < 0.3) {
      created += 1;
      entryName = `entry-${created}`;
      reply = bridge.createEntry(device.name, PASS, JSON.stringify({ entry_name: entryName, password }));
      device.names.add(entryName);
    } else {
      entryName = pick([...device.names]);
      reply = bridge.editEntry(device.name, PASS, JSON.stringify({ entry_name: entryName, password }));
    }
    derivations += 1;
    if (!/"status": "success"/.test(reply)) throw new Error(`change failed: ${reply}`);
    changes.push({ name: entryName, password });
  }

  // One exchange: pull `copy` (the place as fetched), merge, push when pending.
  function exchange(device, copy = place) {
    const reply = bridge.mergeDb(device.name, PASS, PASS, copy.salt, copy.content);
    derivations += 2;
    const { status, push_pending: pending } = JSON.parse(reply);
    if (status !== 'success') throw new Error(`merge failed: ${reply}`);
    for (const n of copy.names) device.names.add(n);
    if (pending) {
      Object.assign(place, { salt: bridge.fetchSalt(device.name), content: bridge.fetchEncrypted(device.name),
        names: new Set(device.names) });
    }
    return pending;
  }

  let pushesInRounds = 0;
  for (let round = 0; round < rounds; round += 1) {
    const fetched = { ...place, names: new Set(place.names) };  // what a slow device pulled earlier
    for (const device of devices) {
      const r = random();
      if (r < 0.55) change(device);
      else if (r < 0.75) { change(device); change(device); }
      const s = random();
      if (s < 0.5) pushesInRounds += exchange(device) ? 1 : 0;
      else if (s < 0.75) pushesInRounds += exchange(device, fetched) ? 1 : 0;
    }
  }

  // After the last change: exchanges in turn until a whole pass of devices
  // has nothing to push.
  const settle = [];
  for (let pass = 0; pass < 4; pass += 1) {
    const pending = devices.map((device) => exchange(device));
    settle.push(...pending);
    if (!pending.some(Boolean)) break;
  }

  const documents = devices.map((device) => { derivations += 1; return bridge.readData(device.name, PASS); });
  return { changes, settle, documents, derivations, pushesInRounds, devices: devices.map((d) => d.name) };
}

module.exports = { simulate, PASS };

if (require.main === module) {
  const { bridge, uniqueName } = require('./helpers');
  const [devices = 3, rounds = 50, seed = 1] = process.argv.slice(2).map(Number);
  const started = Date.now();
  const result = simulate(bridge, uniqueName, { devices, rounds, seed });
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
    seconds: (Date.now() - started) / 1000,
  }, null, 2));
}
