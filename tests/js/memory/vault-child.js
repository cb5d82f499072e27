'use strict';
// Opens a vault and uses it as a window would (creates, reads, searches,
// updates), then idles with it open until the parent, having read this
// process's memory, writes "lock"; it locks the vault and waits again until
// the parent closes our stdin. The arguments come as JSON text of plain
// ASCII (\u escapes): see memory/scan.js.
const { loadVault } = require('../helpers');

const { name, passphrase, passwords, control, depth } = JSON.parse(process.argv[2]);
const { openVault } = loadVault();
// Bytes the parent must find, or its reading of our memory proves nothing.
const kept = Buffer.from(control, 'utf8');

// The calls run this many calls down the stack, so that what they leave in
// their frames is not overwritten by this script's later work.
function deep(levels, work) {
  return levels > 0 ? deep(levels - 1, work) : work();
}

const vault = deep(depth, () => {
  const opened = openVault(name, passphrase, { create: true });
  opened.create('mail', { username: 'ada', password: passwords.first, url: 'https://mail.example' });
  opened.create('short', { username: 'bob', password: passwords.short });
  opened.get('mail');
  opened.list();
  opened.search('ADA');
  opened.update('mail', { username: 'ada', password: passwords.second });
  opened.history('mail');
  return opened;
});

let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  pending += chunk;
  if (pending.includes('lock\n')) {
    pending = '';
    deep(depth, () => vault.lock());
    process.stdout.write(`locked ${vault.locked}\n`);
  }
});
process.stdin.on('end', () => process.exit(kept.length > 0 ? 0 : 1));
process.stdout.write(`idle ${vault.locked}\n`);
