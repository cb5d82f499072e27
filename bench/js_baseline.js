'use strict';
// The commands as a script author would write them in plain Node.js on
// sodium-native: the same file format, key derivation and sealing, with
// JSON.parse/JSON.stringify for the document and Buffer for Base64. A
// yardstick for bench/commands.js, not a second implementation: no argument
// checks, and the answers only as far as the benchmark checks them. JsVault
// is the same for the vault (bench/vault.js).
//
// `bare(file)` is the work no implementation of the file format can skip:
// read the file, open the sealed document, seal it again and write it, with
// a key derived once beforehand; `bareRead(file)` the part of it a read
// cannot skip: read and open.
const fs = require('node:fs');
const path = require('node:path');
const sodium = require('sodium-native');

const TAG = Buffer.from('OXDB001');
const SALT_END = TAG.length + 16;
const NONCE_END = SALT_END + sodium.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
const ABYTES = sodium.crypto_aead_xchacha20poly1305_ietf_ABYTES;

function deriveKey(passphrase, salt) {
  const key = Buffer.alloc(32);
  sodium.crypto_pwhash(key, Buffer.from(passphrase), salt, 2, 64 * 1024 * 1024,
    sodium.crypto_pwhash_ALG_ARGON2ID13);
  return key;
}

// The opened document of `file` (in place), or null when `key` does not open it.
function open(file, key) {
  const nonce = file.subarray(SALT_END, NONCE_END);
  const sealed = file.subarray(NONCE_END);
  if (sealed.length < ABYTES) return null;
  const text = sealed.subarray(0, sealed.length - ABYTES);
  try {
    sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(text, null, sealed, null, nonce, key);
  } catch {
    return null;
  }
  return text;
}

function seal(text, key) {
  const nonce = Buffer.alloc(sodium.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  sodium.randombytes_buf(nonce);
  const sealed = Buffer.allocUnsafe(text.length + ABYTES);
  sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(sealed, text, null, null, nonce, key);
  return [nonce, sealed];
}

// Replaces the file as durably as the module does: a temporary file written,
// flushed and renamed over it, then the directory flushed.
function replaceFile(file, parts) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const temporary = `${file}.tmp`;
  const fd = fs.openSync(temporary, 'w', 0o600);
  try {
    for (const part of parts) fs.writeSync(fd, part);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(temporary, file);
  const directory = fs.openSync(path.dirname(file), 'r');
  fs.fsyncSync(directory);
  fs.closeSync(directory);
}

const reply = (data) => JSON.stringify({ data, status: 'success' });
const errorReply = (type, error) => JSON.stringify({ error, status: 'error', type });

// The opened and parsed document with its file and key, or null.
function load(file, passphrase) {
  if (!fs.existsSync(file)) return null;
  const bytes = fs.readFileSync(file);
  const key = deriveKey(passphrase, bytes.subarray(TAG.length, SALT_END));
  const text = open(bytes, key);
  return text && { bytes, key, document: JSON.parse(text.toString()) };
}

function store(file, loaded) {
  const [nonce, sealed] = seal(Buffer.from(JSON.stringify(loaded.document)), loaded.key);
  replaceFile(file, [TAG, loaded.bytes.subarray(TAG.length, SALT_END), nonce, sealed]);
}

function record(document, action, entry) {
  const log = document.log;
  const t = String(BigInt(Date.now()) * 1000n);
  log.push({ action, entry, entry_name: entry.name, id: sodium.randombytes_random().toString(16),
    parent_id: log.length ? log[log.length - 1].id : '', t });
  document.edited = t;
}

function entryFrom(data) {
  const { entry_name: name, notes = '', password = '', username = '' } = JSON.parse(data);
  return { edited: '0', name, properties: { notes, password, username } };
}

function createEntry(file, passphrase, data) {
  const loaded = load(file, passphrase);
  if (!loaded) return errorReply('db_error', 'Could not access database');
  const entry = entryFrom(data);
  if (loaded.document.entries[entry.name]) return errorReply('entry_already_exists', entry.name);
  loaded.document.entries[entry.name] = entry;
  record(loaded.document, 'ADD', entry);
  store(file, loaded);
  return reply(entry.name);
}

function editEntry(file, passphrase, data) {
  const loaded = load(file, passphrase);
  if (!loaded) return errorReply('db_error', 'Could not access database');
  const entry = entryFrom(data);
  if (!loaded.document.entries[entry.name]) return errorReply('entry_does_not_exist', entry.name);
  loaded.document.entries[entry.name] = entry;
  record(loaded.document, 'UPDATE', entry);
  store(file, loaded);
  return reply(entry);
}

function fetchEntry(file, passphrase, name) {
  const loaded = load(file, passphrase);
  if (!loaded) return errorReply('db_error', 'Could not access database');
  const entry = loaded.document.entries[name];
  return entry ? reply(entry) : errorReply('entry_does_not_exist', name);
}

function fetchEntries(file, passphrase) {
  const loaded = load(file, passphrase);
  return loaded ? reply(Object.keys(loaded.document.entries).sort())
    : errorReply('invalid', 'Could not access database');
}

function checkKey(file, passphrase) {
  try {
    return load(file, passphrase) !== null;
  } catch {
    return false;
  }
}

function readData(file, passphrase) {
  if (!fs.existsSync(file)) return '';
  const bytes = fs.readFileSync(file);
  const text = open(bytes, deriveKey(passphrase, bytes.subarray(TAG.length, SALT_END)));
  return text ? text.toString() : '';
}

function writeData(file, passphrase, text) {
  const salt = Buffer.alloc(16);
  sodium.randombytes_buf(salt);
  replaceFile(file, [TAG, salt, ...seal(Buffer.from(text), deriveKey(passphrase, salt))]);
  return true;
}

function fetchSalt(file) {
  const fd = fs.openSync(file, 'r');
  const salt = Buffer.alloc(16);
  const got = fs.readSync(fd, salt, 0, 16, TAG.length);
  fs.closeSync(fd);
  return salt.subarray(0, got).toString('base64');
}

function fetchEncrypted(file) {
  return fs.readFileSync(file).subarray(SALT_END).toString('base64');
}

function createDbFromRemote(file, saltText, contentText) {
  const salt = Buffer.from(saltText, 'base64');
  if (salt.length !== 16) throw new Error('The salt must decode to exactly 16 bytes');
  replaceFile(file, [TAG, salt, Buffer.from(contentText, 'base64')]);
  return true;
}

const sameRecord = (a, b) => a.id === b.id && a.t === b.t && a.action === b.action &&
  a.parent_id === b.parent_id && JSON.stringify(a.entry) === JSON.stringify(b.entry);

// The merge of two parsed logs by position, then time: the merged log with
// its entries replayed, and whether the local log had records beyond the
// shared beginning.
function mergeLogs(local, remote) {
  let shared = 0;
  while (shared < local.length && shared < remote.length && sameRecord(local[shared], remote[shared])) {
    shared++;
  }
  const oneSided = [...remote.slice(shared), ...local.slice(shared)]
    .sort((a, b) => (a.t === b.t ? (a.id < b.id ? -1 : 1) : (BigInt(a.t) < BigInt(b.t) ? -1 : 1)));
  const log = [...local.slice(0, shared), ...oneSided];
  const entries = {};
  log.forEach((item, i) => {
    if (i > 0) item.parent_id = log[i - 1].id;
    if (item.action === 'REMOVE') delete entries[item.entry_name];
    else entries[item.entry_name] = item.entry;
  });
  return { log, entries, pushPending: shared < local.length };
}

function mergeDb(file, passphrase, remotePassphrase, saltText, contentText) {
  const remoteSalt = Buffer.from(saltText, 'base64');
  const remoteBytes = Buffer.concat([TAG, remoteSalt, Buffer.from(contentText, 'base64')]);
  const remoteKey = deriveKey(remotePassphrase, remoteSalt);
  const remoteText = open(remoteBytes, remoteKey);
  if (!remoteText) return JSON.stringify({ passphrase_conflict: true, push_pending: false, status: 'error' });
  const remote = JSON.parse(remoteText.toString()).log;
  const loaded = load(file, passphrase);
  if (!loaded) throw new Error('Could not open the local database');
  const { log, entries, pushPending } = mergeLogs(loaded.document.log, remote);
  const document = { ...loaded.document, entries, log, edited: log.length ? log[log.length - 1].t : '0' };
  store(file, { bytes: remoteBytes, key: remoteKey, document });
  return JSON.stringify({ passphrase_conflict: false, push_pending: pushPending,
    status: 'success' });
}

// Read and open `file`, with a key derived beforehand.
function bareRead(file, key) {
  const text = open(fs.readFileSync(file), key);
  if (!text) throw new Error('bareRead: the key does not open the file');
  return text.length;
}

// Read, open, seal again and write `file`, with a key derived beforehand.
function bare(file, key) {
  const bytes = fs.readFileSync(file);
  const text = open(bytes, key);
  if (!text) throw new Error('bare: the key does not open the file');
  replaceFile(file, [bytes.subarray(0, SALT_END), ...seal(text, key)]);
}

// ---------------------------------------------------------------- the vault

// The vault as a script author would write it on sodium-native: the key
// derived once and kept in a Buffer; every call reads the file, opens it and
// JSON.parses it, and a change JSON.stringifies, seals and replaces it as
// the commands above do. Searching folds case with toLowerCase, which is
// cheaper than Unicode case folding and good enough for a yardstick.
const DEFAULT_SECRET_PROPERTIES = ['notes', 'password', 'totp'];

class JsVault {
  constructor(file, passphrase, secretProperties = DEFAULT_SECRET_PROPERTIES) {
    this.file = file;
    this.secretProperties = new Set(secretProperties);
    this.salt = Buffer.from(fs.readFileSync(file).subarray(TAG.length, SALT_END));
    this.key = deriveKey(passphrase, this.salt);
    this.#load();
  }

  lock() {
    this.key.fill(0);
    this.key = null;
  }

  #load() {
    const bytes = fs.readFileSync(this.file);
    if (!bytes.subarray(TAG.length, SALT_END).equals(this.salt)) throw new Error('the salt changed');
    const text = open(bytes, this.key);
    if (!text) throw new Error('the key does not open the database');
    return { bytes, key: this.key, document: JSON.parse(text.toString()) };
  }

  #change(loaded, action, entry) {
    if (action === 'REMOVE') delete loaded.document.entries[entry.name];
    else loaded.document.entries[entry.name] = entry;
    record(loaded.document, action, entry);
  }

  static #times(document) {
    const changed = new Map();
    for (const item of document.log) changed.set(item.entry_name, item.t);
    return changed;
  }

  static #entry(name, entry, edited) {
    return { name, edited, properties: { ...entry.properties } };
  }

  #summary(name, entry, changed) {
    const properties = {};
    const secrets = [];
    for (const key of Object.keys(entry.properties).sort()) {
      if (this.secretProperties.has(key)) secrets.push(key);
      else properties[key] = entry.properties[key];
    }
    return { name, edited: changed.get(name) ?? entry.edited, properties, secrets };
  }

  #matches(name, entry, folded) {
    if (name.toLowerCase().includes(folded)) return true;
    return Object.entries(entry.properties).some(([key, value]) =>
      !this.secretProperties.has(key) && value.toLowerCase().includes(folded));
  }

  list() {
    const { document } = this.#load();
    const changed = JsVault.#times(document);
    return Object.keys(document.entries).sort()
      .map((name) => this.#summary(name, document.entries[name], changed));
  }

  search(query) {
    const { document } = this.#load();
    const changed = JsVault.#times(document);
    const folded = query.toLowerCase();
    return Object.keys(document.entries).sort()
      .filter((name) => this.#matches(name, document.entries[name], folded))
      .map((name) => this.#summary(name, document.entries[name], changed));
  }

  get(name) {
    const { document } = this.#load();
    const entry = document.entries[name];
    if (!entry) return null;
    return JsVault.#entry(name, entry, JsVault.#times(document).get(name) ?? entry.edited);
  }

  create(name, properties) {
    const loaded = this.#load();
    if (loaded.document.entries[name]) throw new Error('the entry exists');
    const entry = { edited: '0', name, properties: { ...properties } };
    this.#change(loaded, 'ADD', entry);
    store(this.file, loaded);
    return JsVault.#entry(name, entry, loaded.document.edited);
  }

  update(name, properties) {
    const loaded = this.#load();
    if (!loaded.document.entries[name]) throw new Error('no such entry');
    const entry = { edited: '0', name, properties: { ...properties } };
    this.#change(loaded, 'UPDATE', entry);
    store(this.file, loaded);
    return JsVault.#entry(name, entry, loaded.document.edited);
  }

  createMany(entries) {
    const loaded = this.#load();
    for (const { name, properties } of entries) {
      if (loaded.document.entries[name]) throw new Error('the entry exists');
      this.#change(loaded, 'ADD', { edited: '0', name, properties: { ...properties } });
    }
    store(this.file, loaded);
    return entries.length;
  }

  remove(name) {
    const loaded = this.#load();
    const entry = loaded.document.entries[name];
    if (!entry) throw new Error('no such entry');
    this.#change(loaded, 'REMOVE', entry);
    store(this.file, loaded);
  }

  rename(from, to) {
    const loaded = this.#load();
    const entry = loaded.document.entries[from];
    if (!entry) throw new Error('no such entry');
    if (loaded.document.entries[to]) throw new Error('the entry exists');
    this.#change(loaded, 'REMOVE', entry);
    const moved = { ...entry, name: to };
    this.#change(loaded, 'ADD', moved);
    store(this.file, loaded);
    return JsVault.#entry(to, moved, loaded.document.edited);
  }

  history(name) {
    const { document } = this.#load();
    return document.log.filter((item) => item.entry_name === name)
      .map(({ action, entry, t }) => ({ action, entry, t }));
  }

  merge(saltText, contentText, remotePassphrase) {
    const remoteSalt = Buffer.from(saltText, 'base64');
    const ownSalt = remoteSalt.equals(this.salt);
    const key = ownSalt ? this.key : deriveKey(remotePassphrase, remoteSalt);
    const remoteBytes = Buffer.concat([TAG, remoteSalt, Buffer.from(contentText, 'base64')]);
    const remoteText = open(remoteBytes, key);
    if (!remoteText) throw new Error('the remote passphrase does not open the remote copy');
    const remote = JSON.parse(remoteText.toString()).log;
    const loaded = this.#load();
    const { log, entries, pushPending } = mergeLogs(loaded.document.log, remote);
    const document = { ...loaded.document, entries, log, edited: log.length ? log[log.length - 1].t : '0' };
    store(this.file, { bytes: remoteBytes, key, document });
    if (!ownSalt) {
      this.key = key;
      this.salt = remoteSalt;
    }
    return { pushPending };
  }
}

module.exports = {
  deriveKey, open, seal, bare, bareRead, JsVault, createEntry, editEntry, fetchEntry, fetchEntries,
  checkKey, readData, writeData, fetchSalt, fetchEncrypted, createDbFromRemote, mergeDb, SALT_END,
};
