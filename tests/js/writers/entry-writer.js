'use strict';
// One writer of the race tests: runs `count` writes of one kind on a
// database and prints each reply as a JSON line, with the wall-clock span of
// the call ({ reply, start, end }, milliseconds), so that the test can show
// that the writers' calls ran at the same time.
// Usage: node entry-writer.js <name> <passphrase> create|edit <prefix> <count>
//        node entry-writer.js <name> <passphrase> merge <copy file> <count>
// "create" adds entries <prefix>-0 ...; "edit" sets the password of the
// existing entries <prefix>-0 ... to "edited-<i>"; "merge" merges the remote
// copy in the file ({"salt", "content"}) again and again.
const fs = require('node:fs');
const { performance } = require('node:perf_hooks');
const { bridge } = require('../helpers');

const now = () => performance.timeOrigin + performance.now();

const [name, passphrase, kind, ...rest] = process.argv.slice(2);

function write(i) {
  if (kind === 'create') {
    return bridge.createEntry(name, passphrase, JSON.stringify({ entry_name: `${rest[0]}-${i}` }));
  }
  if (kind === 'edit') {
    return bridge.editEntry(name, passphrase,
      JSON.stringify({ entry_name: `${rest[0]}-${i}`, password: `edited-${i}` }));
  }
  if (kind === 'merge') {
    const { salt, content } = JSON.parse(fs.readFileSync(rest[0], 'utf8'));
    return bridge.mergeDb(name, passphrase, passphrase, salt, content);
  }
  throw new Error(`unknown kind ${kind}`);
}

const count = Number(rest[rest.length - 1]);
for (let i = 0; i < count; i += 1) {
  let reply;
  const start = now();
  try {
    reply = write(i);
  } catch (error) {
    reply = { thrown: error.message, code: error.code };
  }
  process.stdout.write(`${JSON.stringify({ reply, start, end: now() })}\n`);
}
