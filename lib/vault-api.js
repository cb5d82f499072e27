'use strict';
// The vault's JavaScript side, over a native vault module: argument checks,
// replies parsed from the native JSON texts, and the idle timer. lib/vault.js
// builds it over the package's own native module; the promise API's worker
// builds it over the module its client names. The checks are also used on
// their own by the promise API, on the calling thread, before anything
// crosses to the worker.
const { inspect } = require('node:util');
const { isUint8Array } = require('node:util/types');

const DEFAULT_LOCK_AFTER_MS = 300000;
const DEFAULT_SECRET_PROPERTIES = Object.freeze(['password', 'notes', 'totp']);
// Node's timers take at most 2^31 - 1 ms and fire after 1 ms for anything
// longer; a longer idle time is waited for in steps.
const MAX_TIMER_DELAY = 2 ** 31 - 1;

// The "Received ..." part of Node's own argument errors. Values of a
// passphrase argument are never shown, whatever their type.
function received(value, secret) {
  if (value === null) return 'Received null';
  if (value === undefined) return 'Received undefined';
  if (typeof value === 'function') return `Received function ${value.name || '<anonymous>'}`;
  if (typeof value === 'object') {
    let constructorName;
    try {
      constructorName = value.constructor?.name;
    } catch {
      constructorName = undefined;
    }
    if (constructorName) return `Received an instance of ${constructorName}`;
    return secret ? 'Received an object' : `Received ${inspect(value, { depth: -1 })}`;
  }
  if (secret) return `Received type ${typeof value}`;
  let shown = inspect(value, { colors: false });
  if (shown.length > 28) shown = `${shown.slice(0, 25)}...`;
  return `Received type ${typeof value} (${shown})`;
}

function invalidArgType(name, expected, value, { property = false, secret = false } = {}) {
  const error = new TypeError(
    `The "${name}" ${property ? 'property' : 'argument'} must be ${expected}. ${received(value, secret)}`);
  error.code = 'ERR_INVALID_ARG_TYPE';
  return error;
}

function outOfRange(name, expected, value) {
  const error = new RangeError(
    `The value of "${name}" is out of range. It must be ${expected}. Received ${inspect(value)}`);
  error.code = 'ERR_OUT_OF_RANGE';
  return error;
}

function invalidEntry(message) {
  const error = new Error(message);
  error.code = 'ERR_OMBRIX_INVALID_ENTRY';
  return error;
}

function checkString(value, name) {
  if (typeof value !== 'string') throw invalidArgType(name, 'of type string', value);
  return value;
}

// A UTF-16 unit of a surrogate pair standing alone: with the u flag, a pair
// is one code point and never matches.
const LONE_SURROGATE = /[\uD800-\uDFFF]/u;

// Entry names, property names and values are stored as UTF-8, where a lone
// surrogate has no form: converted, it would become U+FFFD and two names
// would become one.
// Where it is found is said of a name, never of a value, which may be a
// password.
function checkWellFormed(value, what, secret = false) {
  const found = LONE_SURROGATE.exec(value);
  if (found !== null) {
    const unit = found[0].charCodeAt(0).toString(16).toUpperCase();
    const where = secret ? 'half of a UTF-16 pair' : `U+${unit} at index ${found.index}`;
    throw invalidEntry(`${what} holds a lone surrogate (${where}), which cannot be stored as UTF-8`);
  }
  return value;
}

// The name of an existing entry to look up.
function checkName(value, name) {
  return checkWellFormed(checkString(value, name), `The "${name}" argument`);
}

function checkEntryName(value, name) {
  checkName(value, name);
  if (value === '') throw invalidEntry(`The "${name}" argument must not be empty`);
  return value;
}

function checkPassphrase(value, name) {
  if (typeof value !== 'string' && !isUint8Array(value)) {
    throw invalidArgType(name, 'of type string or an instance of Uint8Array', value, { secret: true });
  }
  return value;
}

function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// An object literal or one made with Object.create(null), also from another
// realm: a Map, a Date or a class instance keeps its data elsewhere than in
// own enumerable members, and would be stored as an empty entry.
function isPlainObject(value) {
  if (!isObject(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === null || prototype === Object.prototype || Object.getPrototypeOf(prototype) === null;
}

// A copy of the properties holding only their own enumerable string-keyed
// members, read once: what is checked is exactly what is sent. A null
// prototype keeps a member named "__proto__" an ordinary member.
function checkProperties(value, name, entryName, property = false) {
  if (!isPlainObject(value)) throw invalidArgType(name, 'a plain object', value, { property });
  const copy = Object.create(null);
  for (const [key, member] of Object.entries(value)) {
    if (typeof member !== 'string') {
      throw invalidEntry(`The value of property "${key}" of entry "${entryName}" must be a string; ` +
        `it is of type ${member === null ? 'null' : typeof member}`);
    }
    checkWellFormed(key, `The name of property "${key}" of entry "${entryName}"`);
    checkWellFormed(member, `The value of property "${key}" of entry "${entryName}"`, true);
    copy[key] = member;
  }
  return copy;
}

function checkOptions(options) {
  if (options === undefined) options = {};
  else if (!isObject(options)) throw invalidArgType('options', 'of type object', options);
  const { lockAfterMs = DEFAULT_LOCK_AFTER_MS, create = false,
    secretProperties = DEFAULT_SECRET_PROPERTIES } = options;
  if (typeof lockAfterMs !== 'number') {
    throw invalidArgType('options.lockAfterMs', 'of type number', lockAfterMs, { property: true });
  }
  if (!Number.isFinite(lockAfterMs) || lockAfterMs < 0) {
    throw outOfRange('options.lockAfterMs', 'a non-negative finite number', lockAfterMs);
  }
  if (typeof create !== 'boolean') {
    throw invalidArgType('options.create', 'of type boolean', create, { property: true });
  }
  if (!Array.isArray(secretProperties)) {
    throw invalidArgType('options.secretProperties', 'an instance of Array', secretProperties,
      { property: true });
  }
  const secrets = [...secretProperties];
  secrets.forEach((secret, index) => {
    if (typeof secret !== 'string') {
      throw invalidArgType(`options.secretProperties[${index}]`, 'of type string', secret,
        { property: true });
    }
  });
  return { lockAfterMs, create, secretProperties: secrets };
}

// Options holding an optional time in milliseconds since the epoch (`at`),
// as a copy of just that: { at }, or {} for the time when the call runs.
function checkAt(options, name) {
  if (options === undefined) return {};
  if (!isObject(options)) throw invalidArgType(name, 'of type object', options);
  const { at } = options;
  if (at === undefined) return {};
  if (typeof at !== 'number') throw invalidArgType(`${name}.at`, 'of type number', at, { property: true });
  if (!Number.isFinite(at) || at < 0 || at > Number.MAX_SAFE_INTEGER) {
    throw outOfRange(`${name}.at`, `>= 0 and <= ${Number.MAX_SAFE_INTEGER}`, at);
  }
  return { at };
}

const MAX_PASSPHRASE_WORDS = 1000;

function checkPassphraseOptions(words, options) {
  if (typeof words !== 'number') throw invalidArgType('words', 'of type number', words);
  if (!Number.isInteger(words) || words < 1 || words > MAX_PASSPHRASE_WORDS) {
    throw outOfRange('words', `an integer >= 1 and <= ${MAX_PASSPHRASE_WORDS}`, words);
  }
  if (options === undefined) options = {};
  else if (!isObject(options)) throw invalidArgType('options', 'of type object', options);
  const { separator = '-', capitalize = false, includeNumber = false } = options;
  if (typeof separator !== 'string') {
    throw invalidArgType('options.separator', 'of type string', separator, { property: true });
  }
  for (const [key, value] of [['capitalize', capitalize], ['includeNumber', includeNumber]]) {
    if (typeof value !== 'boolean') {
      throw invalidArgType(`options.${key}`, 'of type boolean', value, { property: true });
    }
  }
  return [words, { separator, capitalize, includeNumber }];
}

// The arguments of openVault and of every vault method, checked and brought
// to the form the native module takes (properties still as objects). Each
// throws what the method throws for them.
const checks = {
  openVault: (name, passphrase, options) =>
    [checkString(name, 'name'), checkPassphrase(passphrase, 'passphrase'), checkOptions(options)],
  lock: () => [],
  isLocked: () => [],
  list: () => [],
  search: (query) => [checkString(query, 'query')],
  get: (name) => [checkName(name, 'name')],
  create: (name, properties) =>
    [checkEntryName(name, 'name'), checkProperties(properties, 'properties', name)],
  update: (name, properties) =>
    [checkEntryName(name, 'name'), checkProperties(properties, 'properties', name)],
  createMany: (entries) => {
    if (!Array.isArray(entries)) throw invalidArgType('entries', 'an instance of Array', entries);
    return [[...entries].map((entry, index) => {
      if (!isObject(entry)) throw invalidArgType(`entries[${index}]`, 'of type object', entry);
      const { name, properties } = entry;
      if (typeof name !== 'string') {
        throw invalidArgType(`entries[${index}].name`, 'of type string', name, { property: true });
      }
      if (name === '') throw invalidEntry(`The "entries[${index}].name" property must not be empty`);
      checkWellFormed(name, `The "entries[${index}].name" property`);
      return { name, properties: checkProperties(properties, `entries[${index}].properties`, name, true) };
    })];
  },
  remove: (name) => [checkName(name, 'name')],
  rename: (from, to) => [checkName(from, 'from'), checkEntryName(to, 'to')],
  history: (name) => [checkName(name, 'name')],
  merge: (salt, content, remotePassphrase) => [
    checkString(salt, 'salt'), checkString(content, 'content'),
    remotePassphrase === undefined || remotePassphrase === null
      ? null : checkPassphrase(remotePassphrase, 'remotePassphrase'),
  ],
  changePassphrase: (current, next) =>
    [checkPassphrase(current, 'current'), checkPassphrase(next, 'next')],
  totp: (name, options) => [checkName(name, 'name'), checkAt(options, 'options')],
  audit: (options) => [checkAt(options, 'options')],
  generatePassphrase: checkPassphraseOptions,
};

// The methods of a vault, in the order the declarations list them.
const METHODS = Object.freeze(['lock', 'list', 'search', 'get', 'create', 'createMany', 'update',
  'remove', 'rename', 'history', 'merge', 'changePassphrase', 'totp', 'audit']);

// openVault and the Vault class over the native vault module `native`.
function createVaultApi(native) {
  const constructing = Symbol('Vault');

  class Vault {
    #native;
    #timer = null;

    constructor(token, name, handle) {
      if (token !== constructing) throw new TypeError('Illegal constructor: use openVault()');
      Object.defineProperty(this, 'name', { value: name, enumerable: true });
      this.#native = handle;
      this.#arm();
    }

    // Asks the native side, which locks first when the idle time has passed
    // on a clock that runs during suspend: after a machine wakes up, this is
    // true before the timer has had a chance to fire.
    get locked() {
      const locked = this.#native.idleRemainingMs() < 0;
      if (locked) this.#disarm();
      return locked;
    }

    lock() {
      this.#disarm();
      this.#native.lock();
    }

    list() {
      return this.#call(() => JSON.parse(this.#native.list()));
    }

    search(query) {
      const args = checks.search(query);
      return this.#call(() => JSON.parse(this.#native.search(...args)));
    }

    get(name) {
      const args = checks.get(name);
      return this.#call(() => JSON.parse(this.#native.get(...args)));
    }

    create(name, properties) {
      const [entryName, copy] = checks.create(name, properties);
      return this.#call(() => JSON.parse(this.#native.create(entryName, JSON.stringify(copy))));
    }

    createMany(entries) {
      const [copy] = checks.createMany(entries);
      return this.#call(() => this.#native.createMany(JSON.stringify(copy)));
    }

    update(name, properties) {
      const [entryName, copy] = checks.update(name, properties);
      return this.#call(() => JSON.parse(this.#native.update(entryName, JSON.stringify(copy))));
    }

    remove(name) {
      const args = checks.remove(name);
      this.#call(() => this.#native.remove(...args));
    }

    rename(from, to) {
      const args = checks.rename(from, to);
      return this.#call(() => JSON.parse(this.#native.rename(...args)));
    }

    history(name) {
      const args = checks.history(name);
      return this.#call(() => JSON.parse(this.#native.history(...args)));
    }

    merge(salt, content, remotePassphrase) {
      const args = checks.merge(salt, content, remotePassphrase);
      return this.#call(() => ({ pushPending: this.#native.merge(...args) }));
    }

    changePassphrase(current, next) {
      const args = checks.changePassphrase(current, next);
      this.#call(() => this.#native.changePassphrase(...args));
    }

    // The code is computed natively from the entry's totp property, whose
    // secret never crosses; the time is taken when the call runs.
    totp(name, options) {
      const [entryName, { at }] = checks.totp(name, options);
      return this.#call(() => this.#native.totp(entryName, at ?? Date.now()));
    }

    audit(options) {
      const [{ at }] = checks.audit(options);
      return this.#call(() => JSON.parse(this.#native.audit(at ?? Date.now())));
    }

    // Every call restarts the idle time on the native side, and a call that
    // finds the vault locked (idle, or the file's salt changed) leaves no
    // timer behind.
    #call(work) {
      try {
        return work();
      } finally {
        this.#arm();
      }
    }

    #disarm() {
      if (this.#timer !== null) clearTimeout(this.#timer);
      this.#timer = null;
    }

    // The timer only wipes the key at the moment it is due; the native side
    // refuses a call after that moment anyway, so a late timer (a suspended
    // machine) never lets a call through. Unreferenced, it never keeps the
    // process alive.
    #arm() {
      this.#disarm();
      let remaining;
      try {
        remaining = this.#native.idleRemainingMs();
      } catch {
        return;  // no timer; the next call meets the native check
      }
      if (!(remaining >= 0) || remaining === Infinity) return;
      this.#timer = setTimeout(() => this.#arm(), Math.max(1, Math.min(Math.ceil(remaining), MAX_TIMER_DELAY)));
      this.#timer.unref();
    }
  }

  function openVault(name, passphrase, options) {
    const [databaseName, secret, { lockAfterMs, create, secretProperties }] =
      checks.openVault(name, passphrase, options);
    const handle = native.open(databaseName, secret, create, secretProperties, lockAfterMs);
    return new Vault(constructing, databaseName, handle);
  }

  function generatePassphrase(words, options) {
    const [count, { separator, capitalize, includeNumber }] = checks.generatePassphrase(words, options);
    return native.generatePassphrase(count, separator, capitalize, includeNumber);
  }

  return { openVault, Vault, generatePassphrase };
}

module.exports = { createVaultApi, checks, METHODS };
