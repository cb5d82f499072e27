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
//
// The keys that the commands derive are looked for the same way, whole and
// in halves: the parent derives them itself from the salts of the files, and
// the child never receives them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const sodium = require('sodium-native');
const { bridge, modulePath, extraModulePath, uniqueName, dbPath } = require('./helpers');
const { asciiJson, secret, countInMemory } = require('./memory/scan');

const child = path.join(__dirname, 'memory', 'command-child.js');

// Runs `command` with `args` in a fresh child and returns what it left:
// the number of copies of each secret, by name. A secret is a text (looked
// for as UTF-8) or a Buffer; `secrets` may also be a function that gives
// them once the command has answered, for secrets that only exist then.
// `depth` calls the command that many calls down the child's stack (see
// memory/command-child.js).
async function leftAfter(command, args, secrets, commandModule = modulePath, depth = 0) {
  const control = secret('control-Κάππα-');
  const proc = spawn(process.execPath, [child, asciiJson({ modulePath: commandModule, command, args, control, depth })],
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
    const needles = typeof secrets === 'function' ? secrets() : secrets;
    const names = Object.keys(needles);
    const counts = countInMemory(proc.pid, [control, ...names.map((name) => needles[name])]
      .map((needle) => (Buffer.isBuffer(needle) ? needle : Buffer.from(needle, 'utf8'))));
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
    const { outcome, copies } = await leftAfter(command, args, secrets, commandModule, STACK_DEPTH);
    // Each command really did its work: a count of zero after a refusal
    // would prove nothing.
    assert.match(outcome, expected, command);
    for (const [name, count] of Object.entries(copies)) {
      if (count > 0) leaks.push(`${command} (${args[2] && command.startsWith('fetchEntry') ? args[2] : ''}): ${count} x ${name}`);
    }
  }
  assert.deepEqual(leaks, []);
});

const SALT_END = 7 + 16;
const NONCE_END = SALT_END + sodium.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
const ABYTES = sodium.crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The key of a database file: Argon2id (version 1.3, two passes, 64 MiB) of
// the passphrase's UTF-8 bytes under the file's salt.
function deriveKey(passphrase, salt) {
  const key = Buffer.alloc(32);
  sodium.crypto_pwhash(key, Buffer.from(passphrase, 'utf8'), salt, 2, 67108864,
    sodium.crypto_pwhash_ALG_ARGON2ID13);
  return key;
}

// Whether `key` opens the database file `bytes`.
function opens(bytes, key) {
  const sealed = bytes.subarray(NONCE_END);
  if (sealed.length < ABYTES) return false;
  try {
    sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(Buffer.alloc(sealed.length - ABYTES), null,
      sealed, null, bytes.subarray(SALT_END, NONCE_END), key);
    return true;
  } catch {
    return false;
  }
}

function fileOf(name) {
  return fs.existsSync(dbPath(name)) ? fs.readFileSync(dbPath(name)) : null;
}

function distinct(buffers) {
  return [...new Map(buffers.map((buffer) => [buffer.toString('hex'), buffer])).values()];
}

// The keys of the salts in `files` under each of `passphrases`, and the
// needles to look for: each key whole and each of its halves. A freed heap
// block keeps the key's last half once the allocator has written its links
// over the first, and a copy made in 16-byte moves can leave the halves apart.
function keyNeedles(files, passphrases) {
  const salts = distinct(files.map((bytes) => Buffer.from(bytes.subarray(7, SALT_END))));
  const keys = distinct(salts.flatMap((salt) => passphrases.map((passphrase) => deriveKey(passphrase, salt))));
  const needles = {};
  keys.forEach((key, i) => {
    needles[`whole key ${i}`] = key;
    needles[`first 16 bytes ${i}`] = key.subarray(0, 16);
    needles[`last 16 bytes ${i}`] = key.subarray(16);
  });
  return { keys, needles };
}

// Deep enough that the child script's work after a command does not reach
// the frames where the key derivation ran: called from near the top of the
// stack, the copy that a derivation leaves there is overwritten before the
// parent looks and goes unseen.
const STACK_DEPTH = 2000;

test('no command leaves a copy of a key it derived, whole or in halves', async () => {
  const passphrase = secret('key-passphrase-');
  const remotePassphrase = secret('key-remote-passphrase-');
  const newPassphrase = secret('key-new-passphrase-');
  const database = (prefix, pass, entryNames = []) => {
    const name = uniqueName(prefix);
    assert.equal(bridge.createDB(name, pass), true);
    for (const entryName of entryNames) {
      assert.match(bridge.createEntry(name, pass, entryData(entryName, secret('pw-'))), /success/);
    }
    return name;
  };
  const names = (name, pass) => JSON.parse(bridge.fetchEntries(name, pass)).data;

  const local = database('keys', passphrase, ['bank', 'mail', 'old']);
  const replaced = database('keys-replaced', passphrase, ['old']);
  const written = database('keys-written', passphrase);
  const rekeyed = database('keys-rekeyed', passphrase, ['mail']);
  const merged = database('keys-merged', passphrase, ['mail']);
  const remote = database('keys-remote', remotePassphrase, ['remote']);
  const fromRemote = uniqueName('keys-from-remote');
  const salt = bridge.fetchSalt(remote);
  const content = bridge.fetchEncrypted(remote);
  const editedPassword = secret('edited-');
  const text = secret('sealed-text-');
  const success = /^returned success$/;

  // Each command with the files whose salts it could derive keys under (its
  // database by default) and the passphrases it is given (its second
  // argument by default). The commands that take no passphrase cannot
  // derive a key; they are looked at for the key of the database they touch.
  const runs = [
    { command: 'createDB', args: [replaced, passphrase], expected: /^returned true$/,
      check: () => assert.deepEqual(names(replaced, passphrase), []) },
    { command: 'databaseExists', args: [local], expected: /^returned true$/, passphrases: [passphrase] },
    { command: 'fetchEntries', args: [local, passphrase], expected: success },
    { command: 'fetchEntry', args: [local, passphrase, 'mail'], expected: success },
    { command: 'createEntry', args: [local, passphrase, entryData('new', secret('pw-'))], expected: success,
      check: () => assert.deepEqual(names(local, passphrase), ['bank', 'mail', 'new', 'old']) },
    { command: 'editEntry', args: [local, passphrase, entryData('mail', editedPassword)], expected: success,
      check: () => assert.equal(JSON.parse(bridge.fetchEntry(local, passphrase, 'mail')).data.properties.password,
        editedPassword) },
    { command: 'checkKey', args: [local, passphrase], expected: /^returned true$/ },
    { command: 'generatePassword', args: [64, 'abcdefgh'], expected: /^returned string$/,
      files: [local], passphrases: [passphrase] },
    { command: 'fetchSalt', args: [local], expected: /^returned string$/, passphrases: [passphrase] },
    { command: 'fetchEncrypted', args: [local], expected: /^returned string$/, passphrases: [passphrase] },
    // The merge opens the local file with the local key and the remote copy
    // with the remote key, then seals the result under the remote salt.
    { command: 'mergeDb', args: [merged, passphrase, remotePassphrase, salt, content], expected: success,
      files: [merged, remote], passphrases: [passphrase, remotePassphrase],
      check: () => {
        assert.equal(bridge.fetchSalt(merged), salt);
        assert.deepEqual(names(merged, remotePassphrase), ['mail', 'remote']);
      } },
    { command: 'createDbFromRemote', args: [fromRemote, salt, content], expected: /^returned true$/,
      passphrases: [remotePassphrase], check: () => assert.deepEqual(fileOf(fromRemote), fileOf(remote)) },
    { command: 'writeData', args: [written, passphrase, text], expected: /^returned true$/,
      check: () => assert.equal(bridge.readData(written, passphrase), text) },
    { command: 'readData', args: [local, passphrase], expected: /^returned string$/ },
    { command: 'removeEntry', args: [local, passphrase, 'bank'], expected: success, module: extraModulePath,
      check: () => assert.deepEqual(names(local, passphrase), ['mail', 'new', 'old']) },
    { command: 'renameEntry', args: [local, passphrase, 'old', 'renamed'], expected: success, module: extraModulePath,
      check: () => assert.deepEqual(names(local, passphrase), ['mail', 'new', 'renamed']) },
    { command: 'changePassphrase', args: [rekeyed, passphrase, newPassphrase], expected: /^returned true$/,
      module: extraModulePath, passphrases: [passphrase, newPassphrase],
      check: () => {
        assert.equal(bridge.checkKey(rekeyed, newPassphrase), true);
        assert.equal(bridge.checkKey(rekeyed, passphrase), false);
      } },
    { command: 'entryHistory', args: [local, passphrase, 'mail'], expected: success, module: extraModulePath },
  ];

  const left = [];
  for (const run of runs) {
    const { command, args, expected, check, module: commandModule = modulePath } = run;
    const { files = [args[0]], passphrases = [args[1]] } = run;
    const before = files.map(fileOf);
    let sealed;
    let keys;
    const { outcome, copies } = await leftAfter(command, args, () => {
      // A command that writes may have sealed its file under a fresh salt.
      sealed = [...before, ...files.map(fileOf)].filter(Boolean);
      let needles;
      ({ keys, needles } = keyNeedles(sealed, passphrases));
      return needles;
    }, commandModule, STACK_DEPTH);
    assert.match(outcome, expected, command);
    if (check) check();
    // The keys looked for are the module's: every file, before and after
    // the command, opens with one of them.
    assert.ok(sealed.length > 0, command);
    for (const bytes of sealed) assert.ok(keys.some((key) => opens(bytes, key)), `${command}: no key opens a file`);

    const total = (kind) => Object.entries(copies)
      .filter(([name]) => name.startsWith(kind)).reduce((sum, [, count]) => sum + count, 0);
    const counts = ['whole key', 'first 16 bytes', 'last 16 bytes'].map((kind) => [kind, total(kind)]);
    if (counts.some(([, count]) => count > 0)) {
      left.push(`${command}: ${counts.map(([kind, count]) => `${count} x ${kind}`).join(', ')}`);
    }
  }
  assert.deepEqual(left, []);
});
