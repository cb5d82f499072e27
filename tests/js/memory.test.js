'use strict';
// Secrets do not outlive a command in the module's memory: after each command
// that opens a database, no copy of an entry's password or of a passphrase is
// left anywhere in the process, freed memory included.
//
// Each command runs in a fresh child process, which then waits while this
// process reads all of its readable memory (/proc/<pid>/mem) and counts the
// UTF-8 bytes of each secret. The secrets hold characters beyond Latin-1 and
// reach the child's script only as \u escapes, so the script's own strings of
// them are two-byte strings that never match: every copy found is one that
// the module made and left behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const { bridge, modulePath, extraModulePath, uniqueName } = require('./helpers');

const child = path.join(__dirname, 'memory', 'command-child.js');

// JSON text with every character beyond ASCII written as a \u escape.
function asciiJson(value) {
  return JSON.stringify(value).replace(/[\u0080-\uffff]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

function secret(prefix) {
  return `${prefix}${crypto.randomBytes(6).toString('hex')}`;
}

// How often each needle occurs in the readable memory of process `pid`.
function countInMemory(pid, needles) {
  const counts = needles.map(() => 0);
  const longest = Math.max(...needles.map((needle) => needle.length));
  const maps = fs.readFileSync(`/proc/${pid}/maps`, 'utf8').trim().split('\n');
  const fd = fs.openSync(`/proc/${pid}/mem`, 'r');
  const chunkSize = 8 * 1024 * 1024;
  const buffer = Buffer.alloc(chunkSize + longest);
  try {
    for (const line of maps) {
      const [range, perms] = line.split(/\s+/);
      if (perms[0] !== 'r' || line.endsWith('[vvar]') || line.endsWith('[vsyscall]')) continue;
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

// Runs `command` with `args` in a fresh child and returns what it left:
// the number of copies of each secret, by name.
async function leftAfter(command, args, secrets, commandModule = modulePath) {
  const control = secret('control-Κάππα-');
  const proc = spawn(process.execPath, [child, asciiJson({ modulePath: commandModule, command, args, control })],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const outcome = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (data) => {
      out += data;
      if (out.includes('\n')) resolve(out.trim());
    });
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`child ended early (${code}): ${out}`)));
  });
  try {
    const names = Object.keys(secrets);
    const counts = countInMemory(proc.pid, [control, ...names.map((name) => secrets[name])]
      .map((text) => Buffer.from(text, 'utf8')));
    assert.ok(counts[0] >= 1, `${command}: the control bytes were not found in the child's memory`);
    return { outcome, copies: Object.fromEntries(names.map((name, i) => [name, counts[i + 1]])) };
  } finally {
    proc.stdin.end();
    await new Promise((resolve) => proc.once('exit', resolve));
  }
}

function entryData(name, password) {
  return JSON.stringify({ entry_name: name, username: 'user', password, notes: 'notes' });
}

test('no command that opens a database leaves a copy of a password or passphrase', async () => {
  const passphrase = secret('pässphrase-Ωμέγα-');
  const remotePassphrase = secret('remote-Ψυχή-');
  // A long password and one short enough for a string's inline buffer.
  const secrets = {
    passphrase,
    remotePassphrase,
    longPassword: secret('long-password-Σίγμα-'),
    shortPassword: `ΣΦ${crypto.randomBytes(3).toString('hex')}`,
    newPassword: secret('new-password-Ђурђ-'),
    editedPassword: secret('edited-password-Жук-'),
    remotePassword: secret('remote-password-Δέλτα-'),
    writtenText: secret('written-text-Ξένια-'),
    changedPassphrase: secret('changed-passphrase-Λάμδα-'),
  };

  const local = uniqueName('memory');
  assert.equal(bridge.createDB(local, passphrase), true);
  for (const [name, password] of [['long', secrets.longPassword], ['short', secrets.shortPassword]]) {
    assert.match(bridge.createEntry(local, passphrase, entryData(name, password)), /success/);
  }
  const remote = uniqueName('memory-remote');
  assert.equal(bridge.createDB(remote, remotePassphrase), true);
  assert.match(bridge.createEntry(remote, remotePassphrase, entryData('remote', secrets.remotePassword)), /success/);
  const rekeyed = uniqueName('memory-rekeyed');
  assert.equal(bridge.createDB(rekeyed, passphrase), true);
  assert.match(bridge.createEntry(rekeyed, passphrase, entryData('long', secrets.longPassword)), /success/);
  const salt = bridge.fetchSalt(remote);
  const content = bridge.fetchEncrypted(remote);

  const runs = [
    ['fetchEntries', [local, passphrase], /^returned success$/],
    ['fetchEntry', [local, passphrase, 'long'], /^returned success$/],
    ['fetchEntry', [local, passphrase, 'short'], /^returned success$/],
    ['checkKey', [local, passphrase], /^returned true$/],
    ['readData', [local, passphrase], /^returned string$/],
    ['createEntry', [local, passphrase, entryData('new', secrets.newPassword)], /^returned success$/],
    ['editEntry', [local, passphrase, entryData('long', secrets.editedPassword)], /^returned success$/],
    ['entryHistory', [local, passphrase, 'long'], /^returned success$/, extraModulePath],
    ['renameEntry', [local, passphrase, 'new', 'renamed'], /^returned success$/, extraModulePath],
    ['removeEntry', [local, passphrase, 'short'], /^returned success$/, extraModulePath],
    ['changePassphrase', [rekeyed, passphrase, secrets.changedPassphrase], /^returned true$/, extraModulePath],
    ['mergeDb', [local, passphrase, remotePassphrase, salt, content], /^returned success$/],
    ['writeData', [uniqueName('memory-data'), passphrase, `{"text": "${secrets.writtenText}"}`], /^returned true$/],
  ];
  const leaks = [];
  for (const [command, args, expected, commandModule] of runs) {
    const { outcome, copies } = await leftAfter(command, args, secrets, commandModule);
    // Each command really did its work: a count of zero after a refusal
    // would prove nothing.
    assert.match(outcome, expected, command);
    for (const [name, count] of Object.entries(copies)) {
      if (count > 0) leaks.push(`${command} (${args[2] && command.startsWith('fetchEntry') ? args[2] : ''}): ${count} x ${name}`);
    }
  }
  assert.deepEqual(leaks, []);
});
