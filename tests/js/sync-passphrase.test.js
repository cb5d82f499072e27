'use strict';
// Ten devices syncing one remote copy for a hundred rounds, the passphrase
// changed once at a random moment, stale pulls pushed over newer copies: each
// seed in a process of its own (sync-simulation.js, which fails on a run that
// ends wrong), side by side. Every device and the remote copy end on the
// newest passphrase, with every change kept once.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');

const simulation = path.join(__dirname, 'sync-simulation.js');

function run(devices, rounds, seed) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [simulation, String(devices), String(rounds), String(seed), '1']);
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('exit', (code) => resolve({ code, stdout, stderr }));
  });
}

test('10 devices, 100 rounds, a passphrase change, seeds 1 to 3', { timeout: 1800000 }, async (t) => {
  const runs = await Promise.all([1, 2, 3].map((seed) => run(10, 100, seed)));
  runs.forEach(({ code, stdout, stderr }, i) => {
    assert.equal(code, 0, `seed ${i + 1}: ${stderr}`);
    const figures = JSON.parse(stdout);
    assert.equal(figures.allDocumentsEqual, true);
    assert.equal(figures.finalLogLength, figures.changes);
    assert.deepEqual(figures.finalPassphrases, [figures.newestPassphrase]);
    t.diagnostic(`seed ${figures.seed}: ${figures.changes} changes, change in round ` +
      `${figures.passphraseChange.round} on device ${figures.passphraseChange.device}, ` +
      `${figures.stalePushesAfterTheChange} stale pushes after it, final passphrase ` +
      `${figures.finalPassphrases.join(', ')} everywhere, ${figures.keyDerivations} derivations, ` +
      `${figures.seconds} s`);
  });
});
