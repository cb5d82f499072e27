'use strict';
// Uses vaults through the promise API step by step, as the parent asks
// ("<step>\n" on stdin), answering "done <step>" once the step's promises
// have settled, so that the parent reads this process's memory between
// steps. Passphrases reach this script only as \u escapes (see
// memory/scan.js): the script's own strings of them are two-byte strings,
// and bytes given as Buffers are wiped by the script right after the call
// that takes them, as the documentation asks; every UTF-8 copy found is one
// that the module left.
const { createClient } = require('ombrixbridge/async');
const { modulePath, vaultModulePath } = require('../helpers');

const { name, dropped, passphrases, remote, control } = JSON.parse(process.argv[2]);
const kept = Buffer.from(control, 'utf8');
const options = vaultModulePath === null ? { modulePath } : { modulePath, vaultModulePath };
let client = createClient(options);
let vault = null;

// The caller's bytes of a passphrase, wiped by the caller once handed over.
function handed(text, call) {
  const bytes = Buffer.from(text, 'utf8');
  try {
    return call(bytes);
  } finally {
    bytes.fill(0);
  }
}

const steps = {
  async open() {
    vault = await handed(passphrases.first, (bytes) => client.openVault(name, bytes, { create: true, lockAfterMs: 0 }));
    await vault.createMany([{ name: 'mail', properties: { username: 'ada', password: 'pw' } }]);
  },
  async use() {
    await vault.create('bank', { username: 'bob' });
    await vault.update('bank', { username: 'bob', url: 'https://bank.example' });
    await Promise.all([vault.list(), vault.search('ADA'), vault.get('mail'), vault.history('mail'),
      vault.rename('bank', 'bank2'), vault.audit(), vault.isLocked()]);
    await vault.remove('bank2');
  },
  async merge() {
    await vault.merge(remote.salt, remote.content, passphrases.remote);
  },
  async change() {
    // The merge left the vault under the remote copy's key.
    await handed(passphrases.next, (bytes) => vault.changePassphrase(passphrases.remote, bytes));
  },
  async lock() {
    await vault.lock();
  },
  async drop() {
    // Opened in a frame of its own and not kept: the collector takes it.
    await (async () => { await client.openVault(dropped.name, dropped.passphrase, { create: true }); })();
  },
  async collect() {
    for (let i = 0; i < 5; i += 1) {
      global.gc();
      await new Promise((resolve) => setImmediate(resolve));
    }
    // Behind the lock that the collection queued, in call order.
    await client.databaseExists(name);
  },
  async close() {
    await client.close();
  },
  async idle() {
    // A second client's worker, terminated while idle with a vault open.
    let worker = null;
    client = createClient({ ...options, onWorker: (started) => { worker = started; } });
    await handed(passphrases.next, (bytes) => client.openVault(name, bytes, { lockAfterMs: 0 }));
    await worker.terminate();
  },
};

let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', async (chunk) => {
  pending += chunk;
  const lines = pending.split('\n');
  pending = lines.pop();
  for (const step of lines) {
    await steps[step]();
    process.stdout.write(`done ${step}\n`);
  }
});
process.stdin.on('end', () => process.exit(kept.length > 0 ? 0 : 1));
process.stdout.write('ready\n');
