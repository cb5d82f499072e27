'use strict';
// A process that writes one database again and again with writeData, each
// time with another content. faults.test.js kills it at random moments.
// Usage: node writer.js <name> <passphrase> <first index>
// Prints "ready" once loaded, then the index of every write that returned.

// The content of write number `index`: large, so that a good share of the
// time goes into writing the file rather than deriving the key.
function contentOf(index) {
  return `${index}:${'0123456789abcdef'.repeat(1 << 19)}`;
}

if (require.main === module) {
  const { bridge } = require('../helpers');
  const [name, passphrase, first] = process.argv.slice(2);
  process.stdout.write('ready\n');
  for (let index = Number(first); ; index += 1) {
    bridge.writeData(name, passphrase, contentOf(index));
    // Writes to a pipe are synchronous on Linux: a printed index was written.
    process.stdout.write(`${index}\n`);
  }
}

module.exports = { contentOf };
