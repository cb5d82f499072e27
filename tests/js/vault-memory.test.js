'use strict';
// What an open vault keeps in memory, read from outside the process as a
// crash dump, a debugger or swap would: while it idles, no passphrase and no
// password anywhere readable, and its key only in the guarded page, which
// allows no access between calls; once locked, no copy of the key anywhere.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const sodium = require('sodium-native');
const { uniqueName, dbPath } = require('./helpers');
const { base32 } = require('../support/base32');
const { asciiJson, secret, countInMemory } = require('./memory/scan');

const child = path.join(__dirname, 'memory', 'vault-child.js');
const STACK_DEPTH = 2000;

// The key the module derives for `passphrase` under the file's salt.
function keyOf(file, passphrase) {
  const salt = fs.readFileSync(file).subarray(7, 23);
  const key = Buffer.alloc(32);
  sodium.crypto_pwhash(key, Buffer.from(passphrase, 'utf8'), salt, 2, 67108864,
    sodium.crypto_pwhash_ALG_ARGON2ID13);
  return key;
}

// Lines the child writes, one promise per line, in order.
function lineReader(stream) {
  const lines = [];
  const waiting = [];
  let pending = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    pending += chunk;
    const parts = pending.split('\n');
    pending = parts.pop();
    for (const line of parts) {
      if (waiting.length > 0) waiting.shift()(line);
      else lines.push(line);
    }
  });
  return () => (lines.length > 0 ? Promise.resolve(lines.shift())
    : new Promise((resolve) => waiting.push(resolve)));
}

test('an idle vault holds its key only in no-access pages, a locked one nowhere; no passphrase or password is left',
  { timeout: 120000 }, async () => {
    const name = uniqueName('vault-memory');
    const passphrase = secret('vault-pässphrase-Ωμέγα-');
    const passwords = {
      first: secret('first-password-Σίγμα-'),
      second: secret('second-password-Жук-'),
      // Short enough for a string's inline buffer.
      short: `ΣΦ${crypto.randomBytes(3).toString('hex')}`,
    };
    const control = secret('control-Κάππα-');
    const proc = spawn(process.execPath,
      [child, asciiJson({ name, passphrase, passwords, control, depth: STACK_DEPTH })],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => proc.once('exit', resolve));
    const nextLine = lineReader(proc.stdout);
    try {
      assert.equal(await nextLine(), 'idle false');
      const key = keyOf(dbPath(name), passphrase);
      const needles = {
        control: Buffer.from(control, 'utf8'),
        passphrase: Buffer.from(passphrase, 'utf8'),
        firstPassword: Buffer.from(passwords.first, 'utf8'),
        secondPassword: Buffer.from(passwords.second, 'utf8'),
        shortPassword: Buffer.from(passwords.short, 'utf8'),
        key,
        keyFirstHalf: key.subarray(0, 16),
        keyLastHalf: key.subarray(16),
      };
      const names = Object.keys(needles);
      const count = (options) => {
        const counts = countInMemory(proc.pid, Object.values(needles), options);
        return Object.fromEntries(names.map((needle, i) => [needle, counts[i]]));
      };

      const idle = count();
      assert.ok(idle.control >= 1, 'the control bytes were not found: the scan proves nothing');
      delete idle.control;
      assert.deepEqual(idle, Object.fromEntries(names.slice(1).map((needle) => [needle, 0])),
        'copies in readable memory while the vault idles');
      const guarded = count({ inaccessible: true });
      assert.equal(guarded.key, 1, 'the key is held once, in pages that allow no access');

      proc.stdin.write('lock\n');
      assert.equal(await nextLine(), 'locked true');
      const after = [count(), count({ inaccessible: true })];
      for (const counts of after) {
        assert.deepEqual([counts.key, counts.keyFirstHalf, counts.keyLastHalf], [0, 0, 0],
          'a copy of the key after lock()');
      }
    } finally {
      proc.stdin.end();
      await exited;
    }
  });

test('after totp and audit, no one-time-code secret and no password is left in readable memory',
  { timeout: 120000 }, async () => {
    const { openVault } = require('./helpers').loadVault();
    const name = uniqueName('vault-extras-memory');
    const passphrase = secret('extras-pässphrase-Ωμέγα-');
    const uriKey = crypto.randomBytes(32);
    const bareKey = crypto.randomBytes(20);
    const uri = `otpauth://totp/ACME:ada?secret=${base32(uriKey, { padding: false })}&algorithm=SHA256&digits=8&issuer=ACME`;
    // The child never sees these: the parent stores them, the child only
    // asks for codes and the report.
    const passwords = {
      first: secret('first-password-Σίγμα-'),
      reused: secret('reused-password-'),
      // Short enough for a string's inline buffer.
      short: `ΣΦ${crypto.randomBytes(3).toString('hex')}`,
    };
    const at = Date.now();
    const made = openVault(name, passphrase, { create: true, lockAfterMs: 0 });
    let expected;
    try {
      made.createMany([
        { name: 'uri', properties: { username: 'ada', password: passwords.first, totp: uri } },
        { name: 'bare', properties: { totp: base32(bareKey, { padding: false }).toLowerCase(), password: passwords.short } },
        { name: 'reused-a', properties: { password: passwords.reused } },
        { name: 'reused-b', properties: { password: passwords.reused } },
      ]);
      expected = {
        codes: ['uri', 'bare'].map((entry) => made.totp(entry, { at }).code),
        reuse: made.audit({ at }).map((row) => [row.name, row.reusedWith]),
      };
    } finally {
      made.lock();
    }

    const control = secret('control-Κάππα-');
    const proc = spawn(process.execPath, [path.join(__dirname, 'memory', 'vault-extras-child.js'),
      asciiJson({ name, passphrase, totpEntries: ['uri', 'bare'], at, control, depth: STACK_DEPTH })],
    { stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => proc.once('exit', resolve));
    const nextLine = lineReader(proc.stdout);
    try {
      // The child did the work: the same codes and groups as here.
      assert.deepEqual(JSON.parse(await nextLine()), expected);
      assert.deepEqual(expected.reuse.find(([entry]) => entry === 'reused-a')[1], ['reused-b']);
      const needles = {
        control: Buffer.from(control, 'utf8'),
        uri: Buffer.from(uri, 'utf8'),
        uriSecret: Buffer.from(base32(uriKey, { padding: false }), 'utf8'),
        uriKey,
        uriKeyLastHalf: uriKey.subarray(16),
        bareSecret: Buffer.from(base32(bareKey, { padding: false }).toLowerCase(), 'utf8'),
        bareKey,
        bareKeyLastHalf: bareKey.subarray(10),
        passphrase: Buffer.from(passphrase, 'utf8'),
        ...Object.fromEntries(Object.entries(passwords).map(([which, text]) => [`${which}Password`, Buffer.from(text, 'utf8')])),
      };
      const names = Object.keys(needles);
      const counts = countInMemory(proc.pid, Object.values(needles));
      const found = Object.fromEntries(names.map((needle, i) => [needle, counts[i]]));
      assert.ok(found.control >= 1, 'the control bytes were not found: the scan proves nothing');
      delete found.control;
      assert.deepEqual(found, Object.fromEntries(names.slice(1).map((needle) => [needle, 0])),
        'copies in readable memory after totp and audit');
    } finally {
      proc.stdin.end();
      await exited;
    }
  });


test('the promise API leaves no passphrase in readable memory after any step, and no key once a vault is locked, collected or its worker gone',
  { timeout: 180000 }, async () => {
    const bridge = require('./helpers').bridge;
    const name = uniqueName('async-memory');
    const passphrases = {
      first: secret('first-pässphrase-Ωμέγα-'),
      remote: secret('remote-pässphrase-Жук-'),
      next: secret('next-pässphrase-Σίγμα-'),
    };
    const dropped = { name: uniqueName('async-dropped'), passphrase: secret('dropped-pässphrase-Κάππα-') };
    // The remote copy, made here: the child only merges it.
    const remoteName = uniqueName('async-remote');
    assert.equal(bridge.createDB(remoteName, passphrases.remote), true);
    const remote = { salt: bridge.fetchSalt(remoteName), content: bridge.fetchEncrypted(remoteName) };
    const control = secret('control-Κάππα-');
    const proc = spawn(process.execPath, ['--expose-gc', path.join(__dirname, 'memory', 'async-vault-child.js'),
      asciiJson({ name, dropped, passphrases, remote, control })], { stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => proc.once('exit', resolve));
    const nextLine = lineReader(proc.stdout);
    const step = async (which) => {
      proc.stdin.write(`${which}\n`);
      assert.equal(await nextLine(), `done ${which}`);
    };
    const passphraseNeedles = Object.fromEntries([...Object.entries(passphrases), ['dropped', dropped.passphrase]]
      .map(([which, text]) => [which, Buffer.from(text, 'utf8')]));
    const count = (needles, options) => {
      const counts = countInMemory(proc.pid, [Buffer.from(control, 'utf8'), ...Object.values(needles)], options);
      assert.ok(options?.inaccessible || counts[0] >= 1, 'the control bytes were not found: the scan proves nothing');
      return Object.fromEntries(Object.keys(needles).map((needle, i) => [needle, counts[i + 1]]));
    };
    const none = (needles) => Object.fromEntries(Object.keys(needles).map((needle) => [needle, 0]));
    const noPassphrase = (after) => assert.deepEqual(count(passphraseNeedles), none(passphraseNeedles),
      `passphrase bytes in readable memory after ${after}`);
    const keyCopies = (file, passphrase) => {
      const key = keyOf(file, passphrase);
      const needles = { key, firstHalf: key.subarray(0, 16), lastHalf: key.subarray(16) };
      return { readable: count(needles), guarded: count(needles, { inaccessible: true }) };
    };
    try {
      assert.equal(await nextLine(), 'ready');
      for (const which of ['open', 'use', 'merge', 'change']) {
        await step(which);
        noPassphrase(which);
      }
      // The vault is open under the new passphrase: its key in guarded pages only.
      const open = keyCopies(dbPath(name), passphrases.next);
      assert.deepEqual([open.readable.key, open.guarded.key], [0, 1], 'the open vault\'s key');

      await step('lock');
      noPassphrase('lock()');
      const locked = keyCopies(dbPath(name), passphrases.next);
      assert.deepEqual(locked, { readable: { key: 0, firstHalf: 0, lastHalf: 0 },
        guarded: { key: 0, firstHalf: 0, lastHalf: 0 } }, 'a copy of the key after lock()');

      await step('drop');
      assert.equal(keyCopies(dbPath(dropped.name), dropped.passphrase).guarded.key, 1,
        'the dropped vault holds its key until it is collected');
      await step('collect');
      noPassphrase('a vault was collected');
      assert.deepEqual(keyCopies(dbPath(dropped.name), dropped.passphrase).guarded, { key: 0, firstHalf: 0, lastHalf: 0 },
        'a vault collected without lock() still holds its key in the worker');

      await step('close');
      noPassphrase('close()');
      await step('idle');
      noPassphrase('an idle worker was terminated');
      const gone = keyCopies(dbPath(name), passphrases.next);
      assert.deepEqual([gone.readable.key, gone.guarded.key], [0, 0], 'a key left by a terminated worker');
    } finally {
      proc.stdin.end();
      await exited;
    }
  });
