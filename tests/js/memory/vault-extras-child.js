'use strict';
// Opens a vault whose entries the parent made, computes the one-time code
// of each entry named and the audit, prints the codes and the audit's reuse
// groups, then waits with the vault open until the parent, having read this
// process's memory, closes our stdin. No secret of the entries ever reaches
// this script; the arguments come as JSON text of plain ASCII (\u escapes):
// see memory/scan.js.
const { loadVault } = require('../helpers');

const { name, passphrase, totpEntries, at, control, depth } = JSON.parse(process.argv[2]);
const { openVault } = loadVault();
// Bytes the parent must find, or its reading of our memory proves nothing.
const kept = Buffer.from(control, 'utf8');

// The calls run this many calls down the stack, so that what they leave in
// their frames is not overwritten by this script's later work.
function deep(levels, work) {
  return levels > 0 ? deep(levels - 1, work) : work();
}

const { vault, codes, reuse } = deep(depth, () => {
  const opened = openVault(name, passphrase, { lockAfterMs: 0 });
  const totps = totpEntries.map((entry) => opened.totp(entry, { at }).code);
  const rows = opened.audit({ at });
  return { vault: opened, codes: totps, reuse: rows.map((row) => [row.name, row.reusedWith]) };
});

process.stdin.resume();
process.stdin.on('end', () => {
  vault.lock();
  process.exit(kept.length > 0 ? 0 : 1);
});
process.stdout.write(`${JSON.stringify({ codes, reuse })}\n`);
