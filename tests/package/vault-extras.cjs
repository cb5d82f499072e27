'use strict';
// The vault's extras in the installed package, run by scripts/steps/package-test.sh
// under each Node.js version, Bun and Deno: the prebuilt vault module computes one-time
// codes with its own OpenSSL, loads the zxcvbn library it carries for the
// audit, and draws passphrases from the word list compiled into it.
const assert = require('node:assert/strict');
const { assertIsolated } = require('./isolation');

assertIsolated('scripts/steps/package-test.sh');

const { openVault, generatePassphrase } = require('ombrixbridge/vault');

// Bun and Deno give process.version as the Node.js release they follow.
const host = process.versions.bun ? `Bun ${process.versions.bun}`
  : process.versions.deno ? `Deno ${process.versions.deno}` : `Node.js ${process.version}`;

const vault = openVault(`extras-${process.version}`, 'correct horse battery staple', { create: true, lockAfterMs: 0 });
try {
  vault.createMany([
    { name: 'a', properties: { password: 'password', totp: 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ' } },
    { name: 'b', properties: { password: 'password' } },
    { name: 'c', properties: { password: 'x7#Kq!9vLm@2Zp$Wd8&R' } },
  ]);
  // The HOTP vector of counter 1, the TOTP vector's time 59 s.
  assert.deepEqual(vault.totp('a', { at: 59000 }), { code: '287082', period: 30, expiresInMs: 1000 });
  const rows = vault.audit();
  assert.deepEqual(rows.map((row) => [row.name, row.strength.score, row.reusedWith]),
    [['a', 0, ['b']], ['b', 0, ['a']], ['c', 4, []]]);
} finally {
  vault.lock();
}
const { passphrase, bits } = generatePassphrase(6, { separator: ' ' });
assert.equal(passphrase.split(' ').length, 6);
assert.equal(bits, 6 * Math.log2(7776));
console.log(`vault extras under ${host}: totp, audit, generatePassphrase`);
