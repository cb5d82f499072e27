'use strict';
// Two and three devices syncing through one remote copy for many rounds of
// random creates and edits, stale pulls included: they end with the same
// document, every change once, and settle within one exchange each way.
const test = require('node:test');
const assert = require('node:assert/strict');
const { bridge, uniqueName, extraModulePath } = require('./helpers');
const { simulate, check, checkPassphrases, PASS } = require('./sync-simulation');

const extra = require(extraModulePath);

// Each round costs about three key derivations per device (a change and a
// merge), so the rounds are kept to what runs in a few seconds.
for (const [devices, rounds, seed] of [[2, 14, 1], [2, 14, 2], [3, 12, 3]]) {
  test(`${devices} devices, ${rounds} rounds (seed ${seed})`, () => {
    check(simulate(bridge, uniqueName, { devices, rounds, seed }), devices);
  });
}

// With the passphrase changed at a random moment, stale pulls included: the
// newest passphrase on every device and the remote copy, every change once.
// Seed 6 of 4 devices and 12 rounds pushes a copy pulled before the change
// after it, which brought the old passphrase back everywhere.
for (const [devices, rounds, seed] of [[4, 12, 6], [3, 10, 2]]) {
  test(`${devices} devices, ${rounds} rounds (seed ${seed}), a passphrase change`, () => {
    const result = simulate(bridge, uniqueName, { devices, rounds, seed, passphraseChange: true, extra });
    check(result, devices);
    checkPassphrases(result, bridge, uniqueName);
  });
}

// A device that pulls the remote copy, then three merges in both orders.
function device(place) {
  const name = uniqueName('device');
  assert.equal(bridge.createDbFromRemote(name, place.salt, place.content), true);
  return name;
}
const pulled = (name) => ({ salt: bridge.fetchSalt(name), content: bridge.fetchEncrypted(name) });
function merge(name, pass, remotePass, copy) {
  return JSON.parse(bridge.mergeDb(name, pass, remotePass, copy.salt, copy.content));
}

test('a merge keeps the passphrase changed last, on whichever side it was', () => {
  const origin = uniqueName('origin');
  assert.equal(bridge.createDB(origin, PASS), true);
  const before = pulled(origin);
  const changed = device(before);
  const stale = device(before);
  assert.equal(extra.changePassphrase(changed, PASS, 'new pass'), true);
  assert.match(bridge.readData(changed, 'new pass'), /, "passphrase_changed": "[0-9]+"\}$/);
  // A database whose passphrase never changed carries no such member.
  assert.doesNotMatch(bridge.readData(stale, PASS), /passphrase_changed/);

  // The changed device merges a copy pulled before the change: its own key
  // stays, and the change is pending for the remote copy.
  const salt = bridge.fetchSalt(changed);
  assert.deepEqual(merge(changed, 'new pass', PASS, before),
    { passphrase_conflict: false, push_pending: true, status: 'success' });
  assert.equal(bridge.fetchSalt(changed), salt);
  assert.equal(bridge.checkKey(changed, 'new pass'), true);

  // The stale device takes the changed copy in: the remote key, as before.
  const after = pulled(changed);
  assert.equal(merge(stale, PASS, 'new pass', after).status, 'success');
  assert.equal(bridge.fetchSalt(stale), after.salt);
  assert.equal(bridge.checkKey(stale, 'new pass'), true);
  // And the stale copy, pushed back over the new one, does not undo it.
  assert.equal(merge(stale, 'new pass', PASS, before).push_pending, true);
  assert.equal(bridge.checkKey(stale, 'new pass'), true);
  assert.equal(bridge.fetchSalt(stale), after.salt);
});

test('two devices that change the passphrase at nearly the same time end on the later one everywhere', () => {
  const origin = uniqueName('origin');
  assert.equal(bridge.createDB(origin, PASS), true);
  const start = pulled(origin);
  const first = device(start);
  const second = device(start);
  assert.equal(extra.changePassphrase(first, PASS, 'first'), true);
  assert.equal(extra.changePassphrase(second, PASS, 'second'), true);  // later
  const passes = { [first]: 'first', [second]: 'second' };
  // Each pulls what the other pushed, twice round.
  let place = pulled(first);
  for (let round = 0; round < 2; round += 1) {
    for (const name of [second, first]) {
      const own = passes[name];
      let reply = merge(name, own, own, place);
      if (reply.passphrase_conflict) reply = merge(name, own, own === 'first' ? 'second' : 'first', place);
      assert.equal(reply.status, 'success');
      if (bridge.fetchSalt(name) === place.salt && bridge.checkKey(name, 'second')) passes[name] = 'second';
      place = pulled(name);
    }
  }
  for (const name of [first, second]) {
    assert.equal(bridge.checkKey(name, 'second'), true, name);
    assert.equal(bridge.checkKey(name, 'first'), false, name);
    assert.equal(bridge.checkKey(name, PASS), false, name);
  }
  // And the remote copy too.
  const remote = device(place);
  assert.equal(bridge.checkKey(remote, 'second'), true);
  assert.equal(bridge.checkKey(remote, 'first'), false);
});
