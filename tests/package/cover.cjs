'use strict';
// Every face of the installed package once, for a prebuild tested on a
// platform it is not built on (linux-arm64 under qemu, where each key
// derivation takes about a second, so the whole Node test suite would take
// too long): the fourteen commands, the four companions, the writers' lock
// across processes, the merge, the promise API and the vault (with its
// one-time codes, password audit and passphrases). Where the code takes a
// path of its own per processor (vector Base64, the JSON parser, Unicode case
// folding, the HMAC), the answers are checked against known values or what
// Node computes itself. Run by scripts/steps/cross-test.sh from the application
// directory where the packed tarball is installed, and there by
// scripts/steps/package-test.sh under Bun and Deno too (`bun test`,
// `deno test`); it also runs in this
// tree (`./scripts/steps/isolated.sh node --test tests/package/cover.cjs`).
//
// OMBRIX_EXCHANGE_IN names a remote copy ({ salt, content, entries }) that
// another build (the host's) wrote; OMBRIX_EXCHANGE_OUT, a file to write
// this build's copy to, for the other build to open.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
// The shared test helpers lie beside this file in the application
// directory, in tests/support/ in this tree.
const support = fs.existsSync(path.join(__dirname, 'isolation.js')) ? '.' : '../support';
const { shareDir, assertIsolated } = require(`${support}/isolation`);
const { base32 } = require(`${support}/base32`);

assertIsolated('scripts/steps/cross-test.sh');

const bridge = require('ombrixbridge');
const extra = require('ombrixbridge/extra');
const { openVault } = require('ombrixbridge/vault');
const { createClient } = require('ombrixbridge/async');

const PASS = 'correct horse battery staple';
const dataDir = path.join(shareDir, 'divevarizu');

let counter = 0;
function uniqueName(prefix) {
  counter += 1;
  return `${prefix}-${process.pid}-${counter}`;
}

function entryData(entryName, username = 'ada', password = 'pw', notes = '') {
  return JSON.stringify({ entry_name: entryName, username, password, notes });
}

function reply(text) {
  return JSON.parse(text);
}

function names(name, passphrase = PASS) {
  const answer = reply(bridge.fetchEntries(name, passphrase));
  assert.equal(answer.status, 'success', JSON.stringify(answer));
  return answer.data;
}

// The remote copy of a database as the file holds it: the version tag, the
// 16-byte salt, then the sealed content.
function fileCopy(name) {
  const bytes = fs.readFileSync(path.join(dataDir, name));
  assert.equal(bytes.subarray(0, 7).toString('latin1'), 'OXDB001');
  return { salt: bytes.subarray(7, 23).toString('base64'), content: bytes.subarray(23).toString('base64') };
}

test('the fourteen commands', () => {
  const name = uniqueName('commands');
  assert.equal(bridge.databaseExists(name), false);
  assert.equal(bridge.createDB(name, PASS), true);
  assert.equal(bridge.databaseExists(name), true);

  assert.deepEqual(reply(bridge.createEntry(name, PASS, entryData('mail'))), { data: 'mail', status: 'success' });
  // Multi-byte names and escapes through the JSON parser; capitals first in byte order.
  const unicode = 'Ärger ✓ "q" \\ 𝄞';
  assert.equal(reply(bridge.createEntry(name, PASS, entryData(unicode, 'ünï', 'p\u00e4ss\n\t'))).status, 'success');
  assert.equal(reply(bridge.createEntry(name, PASS, entryData('Zeta'))).status, 'success');
  // The message names the document's own name, empty for createDB's.
  assert.deepEqual(reply(bridge.createEntry(name, PASS, entryData('mail'))), {
    error: 'An entry with name "mail" already exists in database "".',
    status: 'error', type: 'entry_already_exists' });
  assert.equal(reply(bridge.createEntry(name, PASS, '{not json')).type, 'invalid_data');
  assert.deepEqual(names(name), ['Zeta', 'mail', unicode]);

  const fetched = reply(bridge.fetchEntry(name, PASS, unicode));
  assert.equal(fetched.status, 'success');
  assert.equal(fetched.data.name, unicode);
  assert.deepEqual(fetched.data.properties, { notes: '', password: 'p\u00e4ss\n\t', username: 'ünï' });
  assert.match(fetched.data.edited, /^[0-9]+$/);

  assert.deepEqual(reply(bridge.editEntry(name, PASS, entryData('mail', 'grace', 'new'))).data,
    { edited: '0', name: 'mail', properties: { notes: '', password: 'new', username: 'grace' } });
  assert.equal(reply(bridge.fetchEntry(name, PASS, 'mail')).data.properties.password, 'new');
  assert.equal(reply(bridge.editEntry(name, PASS, entryData('nothing'))).type, 'entry_does_not_exist');
  assert.deepEqual(reply(bridge.fetchEntry(name, 'wrong', 'mail')),
    { error: 'Could not access database', status: 'error', type: 'db_error' });
  assert.equal(reply(bridge.fetchEntries(name, 'wrong')).type, 'invalid');

  assert.equal(bridge.checkKey(name, PASS), true);
  assert.equal(bridge.checkKey(name, 'wrong'), false);

  // Salt and content are the file's bytes in strict padded Base64, as Node
  // encodes them, whatever vector code the module's encoder took.
  const copy = fileCopy(name);
  assert.equal(bridge.fetchSalt(name), copy.salt);
  assert.equal(bridge.fetchEncrypted(name), copy.content);
  assert.equal(bridge.fetchSalt(uniqueName('missing')), '');

  // A copy written from the two texts is the same file, byte for byte.
  const clone = uniqueName('clone');
  assert.equal(bridge.createDbFromRemote(clone, copy.salt, copy.content), true);
  assert.deepEqual(fs.readFileSync(path.join(dataDir, clone)), fs.readFileSync(path.join(dataDir, name)));
  assert.throws(() => bridge.createDbFromRemote(uniqueName('bad'), copy.salt, 'not*base64'),
    { code: 'ERR_OMBRIX_BAD_BASE64' });
  assert.throws(() => bridge.createDbFromRemote(uniqueName('bad'), 'AAAA', copy.content),
    { code: 'ERR_OMBRIX_BAD_SALT' });

  // Sealed data of every length around the vector blocks of the Base64 code.
  const sealed = uniqueName('sealed');
  const text = `{"text": "${'x'.repeat(1000)}é✓𝄞"}`;
  assert.equal(bridge.writeData(sealed, PASS, text), true);
  assert.equal(bridge.readData(sealed, PASS), text);
  assert.equal(bridge.readData(sealed, 'wrong'), '');
  for (let length = 0; length < 80; length += 1) {
    const bytes = crypto.randomBytes(length);
    const other = uniqueName('base64');
    assert.equal(bridge.createDbFromRemote(other, copy.salt, bytes.toString('base64')), true);
    assert.equal(bridge.fetchEncrypted(other), bytes.toString('base64'));
  }

  const population = 'aé€𝄞';
  const password = bridge.generatePassword(200, population);
  assert.equal([...password].length, 200);
  assert.ok([...password].every((character) => population.includes(character)));
  assert.equal(new Set(password).size, 4);
  assert.match(bridge.generatePassword(64, 'ab'), /^[ab]{64}$/);
  assert.equal(bridge.generatePassword(0, 'ab'), '');
  assert.throws(() => bridge.generatePassword(-1, 'ab'), { code: 'ERR_OMBRIX_SIZE' });
  assert.throws(() => bridge.generatePassword(4, 'a\0'), { code: 'ERR_OMBRIX_BAD_POPULATION' });

  // The calling convention: fixed messages, coded errors, nothing written.
  assert.throws(() => bridge.createDB(name), { name: 'TypeError', message: 'createDB takes 2 arguments' });
  assert.throws(() => bridge.fetchEntry(1, PASS, 'mail'), { name: 'TypeError', message: 'Wrong arguments' });
  assert.throws(() => bridge.mergeDb(name, PASS, PASS, 1, ''), { name: 'TypeError', message: 'salt must be a string' });
  assert.throws(() => bridge.createDB('../outside', PASS), (error) =>
    error.code === 'ERR_OMBRIX_INVALID_NAME' && error instanceof bridge.OmbrixError);
  assert.equal(fs.existsSync(path.join(shareDir, 'outside')), false);
  // Names that Windows would take as another path, a stream or a device;
  // elsewhere they are plain file names.
  const folder = uniqueName('names');
  for (const last of ['a\\..\\..\\outside-too', 'mail:stream', 'nul', 'com1.db', 'mail.', 'mail.TMP.abc123']) {
    const refused = `${folder}/${last}`;
    if (process.platform === 'win32') {
      assert.throws(() => bridge.createDB(refused, PASS), { code: 'ERR_OMBRIX_INVALID_NAME' }, refused);
    } else {
      assert.equal(bridge.createDB(refused, PASS), true, refused);
    }
  }
  assert.equal(fs.existsSync(path.join(dataDir, 'outside-too')), false);
  // A database whose temporary files share their prefix with Windows' lock
  // file (.lock.tmp.writer) is written twice: its leftover cleanup leaves
  // the lock alone.
  const lockLike = `${uniqueName('lock-like')}/.lock`;
  assert.equal(bridge.createDB(lockLike, PASS), true);
  assert.equal(reply(bridge.createEntry(lockLike, PASS, entryData('kept'))).status, 'success');
  assert.deepEqual(names(lockLike), ['kept']);
  assert.deepEqual(fs.readdirSync(path.join(dataDir, path.dirname(lockLike))), ['.lock']);
  // A write that fails removes the directories it made, its lock's too: the
  // temporary file's name is too long here (over 255 bytes on Linux, a
  // path over 260 characters on Windows).
  const made = uniqueName('made');
  // The same words on both systems: errno's, not Windows' own.
  assert.throws(() => bridge.createDB(`${made}/inner/${'x'.repeat(250)}`, PASS), {
    code: 'ERR_OMBRIX_STORAGE',
    message: /^Could not create the temporary database file: (File name too long|No such file or directory)$/,
  });
  assert.equal(fs.existsSync(path.join(dataDir, made)), false);
  assert.equal(fs.existsSync(path.join(dataDir, folder)), process.platform !== 'win32');
});

test('the merge of two devices', () => {
  const first = uniqueName('device-a');
  const second = uniqueName('device-b');
  assert.equal(bridge.createDB(first, PASS), true);
  assert.equal(reply(bridge.createEntry(first, PASS, entryData('shared'))).status, 'success');
  assert.equal(bridge.createDbFromRemote(second, bridge.fetchSalt(first), bridge.fetchEncrypted(first)), true);

  assert.equal(reply(bridge.createEntry(second, PASS, entryData('from-b'))).status, 'success');
  assert.equal(reply(bridge.createEntry(first, PASS, entryData('from-a'))).status, 'success');

  // The first device lacks from-b and the second lacks from-a: after the
  // merge the first holds both and has something to push.
  assert.deepEqual(reply(bridge.mergeDb(first, PASS, PASS, bridge.fetchSalt(second), bridge.fetchEncrypted(second))),
    { passphrase_conflict: false, push_pending: true, status: 'success' });
  assert.deepEqual(names(first), ['from-a', 'from-b', 'shared']);

  // The second takes the pushed copy: nothing left to push, the same log.
  assert.deepEqual(reply(bridge.mergeDb(second, PASS, PASS, bridge.fetchSalt(first), bridge.fetchEncrypted(first))),
    { passphrase_conflict: false, push_pending: false, status: 'success' });
  assert.deepEqual(names(second), ['from-a', 'from-b', 'shared']);
  assert.deepEqual(JSON.parse(bridge.readData(second, PASS)).log, JSON.parse(bridge.readData(first, PASS)).log);

  // A copy that does not open under the remote passphrase writes nothing.
  const before = fs.readFileSync(path.join(dataDir, second));
  assert.deepEqual(reply(bridge.mergeDb(second, PASS, 'wrong', bridge.fetchSalt(first), bridge.fetchEncrypted(first))),
    { passphrase_conflict: true, push_pending: false, status: 'error' });
  assert.deepEqual(fs.readFileSync(path.join(dataDir, second)), before);
  assert.throws(() => bridge.mergeDb(second, 'wrong', PASS, bridge.fetchSalt(first), bridge.fetchEncrypted(first)),
    { code: 'ERR_OMBRIX_LOCAL_DATABASE' });
});

test('the four companions', () => {
  const name = uniqueName('companions');
  assert.equal(bridge.createDB(name, PASS), true);
  assert.equal(reply(bridge.createEntry(name, PASS, entryData('mail', 'ada', 'one'))).status, 'success');
  assert.equal(reply(bridge.editEntry(name, PASS, entryData('mail', 'ada', 'two'))).status, 'success');

  assert.deepEqual(reply(extra.renameEntry(name, PASS, 'mail', 'post')), { data: 'post', status: 'success' });
  assert.equal(reply(extra.renameEntry(name, PASS, 'post', 'post')).type, 'entry_already_exists');
  assert.deepEqual(reply(extra.removeEntry(name, PASS, 'post')), { data: 'post', status: 'success' });
  assert.equal(reply(extra.removeEntry(name, PASS, 'post')).type, 'entry_does_not_exist');
  assert.deepEqual(names(name), []);

  const history = reply(extra.entryHistory(name, PASS, 'mail'));
  assert.equal(history.status, 'success');
  assert.deepEqual(history.data.map((record) => [record.action, record.entry.properties.password]),
    [['ADD', 'one'], ['UPDATE', 'two'], ['REMOVE', 'two']]);
  assert.deepEqual(reply(extra.entryHistory(name, PASS, 'never')).data, []);

  const salt = bridge.fetchSalt(name);
  assert.equal(extra.changePassphrase(name, 'wrong', 'next'), false);
  assert.equal(bridge.fetchSalt(name), salt);
  assert.equal(extra.changePassphrase(name, PASS, 'next'), true);
  assert.notEqual(bridge.fetchSalt(name), salt);
  assert.equal(bridge.checkKey(name, PASS), false);
  assert.equal(bridge.checkKey(name, 'next'), true);
  assert.throws(() => extra.removeEntry(name, 'next'), { name: 'TypeError', message: 'removeEntry takes 3 arguments' });
});

// Runs `source` in a child process of the program running this file (Node.js,
// under qemu too through binfmt_misc, Bun or Deno), with the package's entry
// and then `args` as its last arguments (Deno's -e puts a module name of its
// own before them); resolves with its standard output once it has exited 0.
async function runChild(source, args) {
  const child = spawn(process.execPath, ['-e', source, require.resolve('ombrixbridge'), ...args],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
  return output;
}

test('the writers\' lock', async (t) => {
  await t.test('a writer waits for another holder of the directory lock', async () => {
    // The lock is an advisory flock on the database's directory: flock(1)
    // takes it, and the module's writer must wait until it is let go. On
    // Windows it is a lock of a file in that directory, which another
    // program holds too by opening it unshared.
    const name = `${uniqueName('locked')}/db`;
    assert.equal(bridge.createDB(name, PASS), true);
    const marker = path.join(dataDir, path.dirname(name), 'released');
    const holder = process.platform === 'win32'
      ? spawn(process.execPath, ['-e', `
          const fs = require('node:fs');
          const assert = require('node:assert/strict');
          const [lockFile, marker] = process.argv.slice(1);
          // libuv's flag for opening a file unshared (Node 20 does not list it).
          const exclusive = fs.constants.UV_FS_O_EXLOCK ?? 0x10000000;
          const fd = fs.openSync(lockFile, fs.constants.O_RDWR | fs.constants.O_CREAT | exclusive);
          // Held only if no one else may open it now.
          assert.throws(() => fs.closeSync(fs.openSync(lockFile, 'r+')), { code: 'EBUSY' });
          console.log('held');
          setTimeout(() => { fs.writeFileSync(marker, ''); fs.closeSync(fd); }, 3000);`,
        path.join(path.dirname(path.join(dataDir, name)), '.lock.tmp.writer'), marker],
        { stdio: ['ignore', 'pipe', 'inherit'] })
      : spawn('flock', ['--exclusive', path.dirname(path.join(dataDir, name)),
        'sh', '-c', 'echo held; sleep 3; : > "$0"', marker], { stdio: ['ignore', 'pipe', 'inherit'] });
    const exited = once(holder, 'exit');
    await once(holder.stdout, 'data');
    assert.equal(reply(bridge.createEntry(name, PASS, entryData('after'))).status, 'success');
    // The marker is written just before the holder lets the lock go.
    assert.equal(fs.existsSync(marker), true);
    assert.deepEqual(await exited, [0, null]);
    assert.deepEqual(names(name), ['after']);
  });

  await t.test('two processes writing at once lose nothing', async () => {
    const name = `${uniqueName('race')}/db`;
    assert.equal(bridge.createDB(name, PASS), true);
    const writer = `
      const [entry, name, pass, prefix] = process.argv.slice(-4);
      const bridge = require(entry);
      for (let i = 0; i < 3; i += 1) {
        const data = JSON.stringify({ entry_name: prefix + i, username: '', password: '', notes: '' });
        console.log(JSON.parse(bridge.createEntry(name, pass, data)).status);
      }`;
    const outputs = await Promise.all([runChild(writer, [name, PASS, 'a']), runChild(writer, [name, PASS, 'b'])]);
    for (const output of outputs) assert.deepEqual(output.trim().split('\n'), ['success', 'success', 'success']);
    assert.deepEqual(names(name), ['a0', 'a1', 'a2', 'b0', 'b1', 'b2']);
    assert.deepEqual(fs.readdirSync(path.join(dataDir, path.dirname(name))), ['db']);
  });
});

test('the promise API', async () => {
  const client = createClient();
  const name = uniqueName('promised');
  // Queued in call order without awaits in between.
  const created = client.createDB(name, PASS);
  const added = client.createEntry(name, PASS, entryData('mail'));
  const listed = client.fetchEntries(name, PASS);
  assert.equal(await created, true);
  assert.equal(reply(await added).status, 'success');
  assert.deepEqual(reply(await listed).data, ['mail']);
  assert.equal(await client.checkKey(name, 'wrong'), false);
  assert.equal(reply(await client.extra.entryHistory(name, PASS, 'mail')).data.length, 1);
  await assert.rejects(client.createDB(name), { name: 'TypeError', message: 'createDB takes 2 arguments' });
  await assert.rejects(client.writeData('a/../../b', PASS, ''), { code: 'ERR_OMBRIX_INVALID_NAME' });

  const vault = await client.openVault(name, PASS);
  assert.equal((await vault.get('mail')).properties.username, 'ada');
  await client.close();
  assert.equal(await vault.isLocked(), true);
  await assert.rejects(vault.list(), { code: 'ERR_OMBRIX_LOCKED' });
});

test('the vault', () => {
  const name = uniqueName('vault');
  assert.throws(() => openVault(name, PASS), { code: 'ERR_OMBRIX_NOT_FOUND' });
  const passphrase = Buffer.from(PASS);
  const vault = openVault(name, passphrase, { create: true });
  assert.equal(vault.locked, false);

  assert.equal(vault.create('Straße', { username: 'ada', password: 'pw', url: 'https://mail.example' }).name, 'Straße');
  assert.equal(vault.createMany([
    { name: 'ΟΔΟΣ', properties: { username: 'grace', password: 'x' } },
    { name: 'plain', properties: { notes: 'secret note' } },
  ]), 2);
  assert.throws(() => vault.create('plain', {}), { code: 'ERR_OMBRIX_ENTRY_EXISTS' });
  assert.throws(() => vault.create('bad', { username: 1 }), { code: 'ERR_OMBRIX_INVALID_ENTRY' });

  assert.deepEqual(vault.list().map(({ name: entry, properties, secrets }) => [entry, properties, secrets]), [
    ['Straße', { url: 'https://mail.example', username: 'ada' }, ['password']],
    ['plain', {}, ['notes']],
    ['ΟΔΟΣ', { username: 'grace' }, ['password']],
  ]);
  // Full Unicode case folding (utf8proc, built into the module).
  assert.deepEqual(vault.search('STRASSE').map((entry) => entry.name), ['Straße']);
  assert.deepEqual(vault.search('οδος').map((entry) => entry.name), ['ΟΔΟΣ']);
  assert.deepEqual(vault.search('secret'), []);
  assert.equal(vault.get('Straße').properties.password, 'pw');
  assert.equal(vault.get('none'), null);

  assert.equal(vault.update('plain', { notes: 'changed' }).properties.notes, 'changed');
  assert.equal(vault.rename('plain', 'renamed').name, 'renamed');
  vault.remove('renamed');
  assert.throws(() => vault.remove('renamed'), { code: 'ERR_OMBRIX_NO_ENTRY' });
  assert.deepEqual(vault.history('plain').map((record) => record.action), ['ADD', 'UPDATE', 'REMOVE']);

  // The commands see what the vault wrote, and the vault what they write.
  assert.deepEqual(names(name), ['Straße', 'ΟΔΟΣ']);
  assert.equal(reply(bridge.createEntry(name, PASS, entryData('by-command'))).status, 'success');
  assert.equal(vault.get('by-command').properties.username, 'ada');

  // A merge with a copy of the vault's own salt needs no derivation.
  const other = uniqueName('vault-copy');
  assert.equal(bridge.createDbFromRemote(other, bridge.fetchSalt(name), bridge.fetchEncrypted(name)), true);
  assert.equal(reply(bridge.createEntry(other, PASS, entryData('remote'))).status, 'success');
  assert.deepEqual(vault.merge(bridge.fetchSalt(other), bridge.fetchEncrypted(other)), { pushPending: false });
  assert.equal(vault.get('remote').properties.username, 'ada');

  vault.changePassphrase(PASS, 'next');
  assert.equal(bridge.checkKey(name, 'next'), true);
  assert.equal(vault.get('remote').name, 'remote');
  vault.lock();
  assert.equal(vault.locked, true);
  assert.throws(() => vault.list(), { code: 'ERR_OMBRIX_LOCKED' });
  // The caller's bytes are left as they were.
  assert.equal(passphrase.toString(), PASS);
});

// HOTP (RFC 4226) of a secret at a counter, computed with Node's own HMAC.
function hotp(secret, counter, digits = 6) {
  const message = Buffer.alloc(8);
  message.writeBigUInt64BE(BigInt(counter));
  const digest = crypto.createHmac('sha1', secret).update(message).digest();
  const offset = digest[digest.length - 1] & 0x0f;
  return String((digest.readUInt32BE(offset) & 0x7fffffff) % 10 ** digits).padStart(digits, '0');
}

test('the vault\'s one-time codes, password audit and passphrases', () => {
  // OpenSSL's HMAC (libcrypto built in) and zxcvbn (its shared object
  // carried in the module and loaded from memory) are code of this processor.
  const { generatePassphrase } = require('ombrixbridge/vault');
  const vault = openVault(uniqueName('extras'), PASS, { create: true });
  const seed = Buffer.from('12345678901234567890');
  const secret = crypto.randomBytes(20);
  vault.createMany([
    { name: 'rfc', properties: { totp: `otpauth://totp/Example:alice?secret=${base32(seed)}&digits=8` } },
    { name: 'random', properties: { totp: base32(secret), password: 'hunter2' } },
    { name: 'same', properties: { password: 'hunter2' } },
    { name: 'strong', properties: { password: crypto.randomBytes(24).toString('base64') } },
  ]);
  // The published TOTP vectors (RFC 6238, SHA-1), and codes as Node computes them.
  assert.deepEqual(vault.totp('rfc', { at: 59000 }), { code: '94287082', period: 30, expiresInMs: 1000 });
  assert.equal(vault.totp('rfc', { at: 1111111109000 }).code, '07081804');
  for (const at of [0, 29999, 1234567890000, Date.UTC(2040, 0, 1)]) {
    assert.equal(vault.totp('random', { at }).code, hotp(secret, Math.floor(at / 30000)), String(at));
  }
  assert.throws(() => vault.totp('same'), { code: 'ERR_OMBRIX_NO_TOTP' });

  if (process.platform === 'win32') {
    // The Windows build has no strength estimator (README).
    assert.throws(() => vault.audit(), { code: 'ERR_OMBRIX_UNAVAILABLE' });
  } else {
    const rows = vault.audit();
    assert.deepEqual(rows.map((row) => [row.name, row.reusedWith]),
      [['random', ['same']], ['same', ['random']], ['strong', []]]);
    const scores = Object.fromEntries(rows.map((row) => [row.name, row.strength.score]));
    assert.ok(scores.same <= 1 && scores.strong === 4, JSON.stringify(scores));
  }
  vault.lock();

  const { passphrase, bits } = generatePassphrase(6, { separator: ' ' });
  assert.equal(passphrase.split(' ').length, 6);
  assert.ok(passphrase.split(' ').every((word) => /^[a-z-]+$/.test(word)), passphrase);
  assert.ok(Math.abs(bits - 6 * Math.log2(7776)) < 1e-9, String(bits));
});

test('a copy exchanged with another build', { skip: !process.env.OMBRIX_EXCHANGE_IN && 'no copy given' }, () => {
  // The host's build wrote this copy: this build opens it, adds an entry and
  // merges it as a device that pulled it would, and hands its copy back
  // (tests/package/exchange.cjs opens it with the host's build).
  const given = JSON.parse(fs.readFileSync(process.env.OMBRIX_EXCHANGE_IN, 'utf8'));
  const name = uniqueName('exchange');
  assert.equal(bridge.createDbFromRemote(name, given.salt, given.content), true);
  assert.deepEqual(names(name), given.entries);
  assert.equal(reply(bridge.fetchEntry(name, PASS, given.entries[0])).status, 'success');

  const added = `from ${process.arch}`;
  assert.equal(reply(bridge.createEntry(name, PASS, entryData(added))).status, 'success');
  assert.deepEqual(reply(bridge.mergeDb(name, PASS, PASS, given.salt, given.content)),
    { passphrase_conflict: false, push_pending: true, status: 'success' });
  const entries = names(name);
  assert.deepEqual(entries, [...given.entries, added].sort());
  if (process.env.OMBRIX_EXCHANGE_OUT) {
    fs.writeFileSync(process.env.OMBRIX_EXCHANGE_OUT,
      JSON.stringify({ salt: bridge.fetchSalt(name), content: bridge.fetchEncrypted(name), entries }));
  }
});
