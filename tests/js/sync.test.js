'use strict';
// Two and three devices syncing through one remote copy for many rounds of
// random creates and edits, stale pulls included: they end with the same
// document, every change once, and settle within one exchange each way.
const test = require('node:test');
const assert = require('node:assert/strict');
const { bridge, uniqueName } = require('./helpers');
const { simulate } = require('./sync-simulation');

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

// Each round costs about three key derivations per device (a change and a
// merge), so the rounds are kept to what runs in a few seconds.
for (const [devices, rounds, seed] of [[2, 14, 1], [2, 14, 2], [3, 12, 3]]) {
  test(`${devices} devices, ${rounds} rounds (seed ${seed})`, () => {
    check(simulate(bridge, uniqueName, { devices, rounds, seed }), devices);
  });
}
