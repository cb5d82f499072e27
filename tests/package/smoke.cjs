'use strict';
// What an application does with the installed package, run by
// scripts/steps/package-test.sh from the application's directory under each
// Node.js version, Bun and Deno (and by scripts/steps/cross-test.sh under qemu): the prebuilt modules (main, companion and vault) load,
// the commands work both ways, and the ES module entries (smoke.mjs) too.
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { assertIsolated } = require('./isolation');

assertIsolated('scripts/steps/package-test.sh');

const PASS = 'correct horse battery staple';
const name = `smoke-${process.version}`;
// Bun and Deno give process.version as the Node.js release they follow.
const host = process.versions.bun ? `Bun ${process.versions.bun}`
  : process.versions.deno ? `Deno ${process.versions.deno}` : `Node.js ${process.version}`;

async function main() {
  const root = path.dirname(require.resolve('ombrixbridge/package.json'));
  // The prebuild of the platform it runs on (linux-x64, linux-arm64 under
  // qemu, win32-x64 under wine); the C library is a tag on Linux only.
  const tags = process.platform === 'linux' ? 'napi.glibc' : 'napi';
  assert.equal(require('node-gyp-build').path(root),
    path.join(root, 'prebuilds', `${process.platform}-${process.arch}`, `ombrixbridge.${tags}.node`));

  const bridge = require('ombrixbridge');
  assert.equal(bridge.createDB(name, PASS), true);
  const entry = { entry_name: 'mail', username: 'ada', password: 'pw', notes: '' };
  assert.equal(JSON.parse(bridge.createEntry(name, PASS, JSON.stringify(entry))).status, 'success');
  assert.deepEqual(JSON.parse(bridge.fetchEntries(name, PASS)), { data: ['mail'], status: 'success' });

  // A wrong passphrase opens nothing.
  assert.equal(bridge.checkKey(name, 'wrong'), false);
  assert.equal(JSON.parse(bridge.fetchEntries(name, 'wrong')).type, 'invalid');

  // The companion module, prebuilt beside the main one, loads by its name.
  const extra = require('ombrixbridge/extra');
  // Bun gives a module file its Module object to fill, so the command object
  // lists itself as `exports` there too (README).
  const own = process.versions.bun ? ['exports'] : [];
  assert.deepEqual(Object.keys(extra),
    [...own, 'removeEntry', 'renameEntry', 'changePassphrase', 'entryHistory']);
  if (process.versions.bun) assert.equal(extra.exports, extra);
  assert.deepEqual(JSON.parse(extra.renameEntry(name, PASS, 'mail', 'post')),
    { data: 'post', status: 'success' });
  assert.deepEqual(JSON.parse(extra.renameEntry(name, PASS, 'post', 'mail')),
    { data: 'mail', status: 'success' });
  assert.throws(() => extra.removeEntry(name, PASS), { name: 'TypeError' });

  // The vault module, prebuilt beside the main one too: one derivation, then
  // calls without one; no secret in the list.
  const { openVault } = require('ombrixbridge/vault');
  const vault = openVault(name, PASS);
  assert.equal(vault.get('mail').properties.password, 'pw');
  assert.deepEqual(vault.list().map(({ name: entry, secrets }) => [entry, secrets]),
    [['mail', ['notes', 'password']]]);
  vault.lock();
  assert.throws(() => vault.list(), { code: 'ERR_OMBRIX_LOCKED' });

  const promised = require('ombrixbridge/async');
  const reply = JSON.parse(await promised.fetchEntry(name, PASS, 'mail'));
  assert.equal(reply.data.properties.username, 'ada');
  assert.equal(await promised.checkKey(name, 'wrong'), false);
  const history = JSON.parse(await promised.extra.entryHistory(name, PASS, 'mail'));
  assert.deepEqual(history.data.map((record) => record.action), ['ADD', 'REMOVE', 'ADD']);
  await promised.close();

  const { check } = await import(pathToFileURL(path.join(__dirname, 'smoke.mjs')).href);
  await check(name, PASS);
  // import() from this CommonJS file, which required the package already:
  // Deno hands back that CommonJS module (default only, README), the others
  // the ES module entry.
  const imported = await import('ombrixbridge');
  assert.equal(imported.default, bridge);
  assert.equal(imported.fetchEntries, process.versions.deno ? undefined : bridge.fetchEntries);
  console.log(`package test passed under ${host}`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
