'use strict';
// Reading another process's memory for copies of secrets, shared by the
// memory tests. The secrets hold characters beyond Latin-1 and reach a child
// only as \u escapes, so the child script's own strings of them are two-byte
// strings that never match their UTF-8 bytes: every copy found is one that
// the module made and left behind.
const fs = require('node:fs');
const crypto = require('node:crypto');

// JSON text with every character beyond ASCII written as a \u escape.
function asciiJson(value) {
  return JSON.stringify(value).replace(/[\u0080-\uffff]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

function secret(prefix) {
  return `${prefix}${crypto.randomBytes(6).toString('hex')}`;
}

// How often each needle (a Buffer) occurs in the memory of process `pid`:
// in its readable areas, or with `{ inaccessible: true }` in the areas that
// allow no access at all (guarded memory between calls), which the kernel
// still lets a reader of /proc/<pid>/mem see.
function countInMemory(pid, needles, { inaccessible = false } = {}) {
  const counts = needles.map(() => 0);
  const longest = Math.max(...needles.map((needle) => needle.length));
  const maps = fs.readFileSync(`/proc/${pid}/maps`, 'utf8').trim().split('\n');
  const fd = fs.openSync(`/proc/${pid}/mem`, 'r');
  const chunkSize = 8 * 1024 * 1024;
  const buffer = Buffer.alloc(chunkSize + longest);
  try {
    for (const line of maps) {
      const [range, perms] = line.split(/\s+/);
      if (line.endsWith('[vvar]') || line.endsWith('[vsyscall]')) continue;
      const wanted = inaccessible ? perms.startsWith('---') : perms[0] === 'r';
      if (!wanted) continue;
      const [start, end] = range.split('-').map((hex) => parseInt(hex, 16));
      // Chunks overlap by the longest needle, counted once each at its start.
      for (let at = start; at < end; at += chunkSize) {
        const size = Math.min(chunkSize + longest, end - at);
        let got;
        try {
          got = fs.readSync(fd, buffer, 0, size, at);
        } catch {
          break;  // an area that cannot be read (a guard page)
        }
        const view = buffer.subarray(0, got);
        needles.forEach((needle, i) => {
          for (let found = view.indexOf(needle); found >= 0 && found < chunkSize;
            found = view.indexOf(needle, found + 1)) {
            counts[i] += 1;
          }
        });
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  return counts;
}

module.exports = { asciiJson, secret, countInMemory };
