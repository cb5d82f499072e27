'use strict';
// One of two processes that add entries to the same database at once.
// Usage: node entry-writer.js <name> <passphrase> <prefix> <count>
// Prints one JSON line per round: the createEntry reply and, every fourth
// round, the fetchEntries reply that followed it (null in the others). Each
// createEntry opens the file too, so every round shows whether it opened.
const { bridge } = require('../helpers');

const [name, passphrase, prefix, count] = process.argv.slice(2);
for (let i = 0; i < Number(count); i += 1) {
  const created = bridge.createEntry(name, passphrase, JSON.stringify({ entry_name: `${prefix}-${i}` }));
  const listed = i % 4 === 3 ? bridge.fetchEntries(name, passphrase) : null;
  process.stdout.write(`${JSON.stringify([created, listed])}\n`);
}
