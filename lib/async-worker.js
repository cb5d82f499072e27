'use strict';
// The thread behind async.js: it loads the native module and answers each
// message with one synchronous command call; the companion module is loaded
// at the first call of one of its commands, and the vault module at the
// first openVault or generatePassphrase, so that a client that never calls
// them needs only the main module. Messages arrive one at a time, so
// commands run in the order the main thread sent them.
//
// The vaults a client opens live here, by the id the main thread gave them.
// Each is the Vault of ombrixbridge/vault, with its own unreferenced idle
// timer on this thread's event loop, so an idle vault wipes its key here
// as it would on the main thread. When the client closes, the thread ends,
// and with its environment the native vaults go, key and all; the main
// thread's vault objects then find no vault of their id and answer as
// locked ones.
const { isUint8Array } = require('node:util/types');
const { parentPort, workerData } = require('node:worker_threads');

const bridge = require(workerData.modulePath);
const EXTRA_COMMANDS = new Set(require('./extra-commands.json'));
let extra = null;

// The module that installs `command`.
function moduleOf(command) {
  if (!EXTRA_COMMANDS.has(command)) return bridge;
  extra ??= require(workerData.extraModulePath);
  return extra;
}

let vaultApi = null;
const vaults = new Map();

function loadVaultApi() {
  vaultApi ??= workerData.vaultModulePath === null
    ? require('./vault.js')
    : require('./vault-api.js').createVaultApi(require(workerData.vaultModulePath));
  return vaultApi;
}

function lockedError() {
  const error = new Error('The vault is locked: its client was closed or its worker thread ended');
  error.code = 'ERR_OMBRIX_LOCKED';
  return error;
}

function callVault(id, method, args) {
  if (id === null) return loadVaultApi()[method](...args);
  if (method === 'openVault') {
    const vault = loadVaultApi().openVault(...args);
    vaults.set(id, vault);
    return vault.name;
  }
  const vault = vaults.get(id);
  if (vault === undefined) {
    if (method === 'isLocked') return true;
    if (method === 'lock') return undefined;
    throw lockedError();
  }
  try {
    return method === 'isLocked' ? vault.locked : vault[method](...args);
  } finally {
    // A locked vault holds nothing and never unlocks: forget it.
    if (vault.locked) vaults.delete(id);
  }
}

// Fresh values of the same typeof for arguments that could not be cloned
// (see async.js): the commands refuse them exactly as they refuse the originals.
const STAND_INS = {
  function: () => function unclonable() {},
  symbol: () => Symbol('unclonable'),
  object: () => ({}),
};

// Class name, message and plain own properties: enough for the main thread
// to rebuild an error of the same class.
function describeError(error) {
  if (!(error instanceof Error)) {
    return { name: 'Error', message: String(error), properties: {} };
  }
  const properties = {};
  for (const [key, value] of Object.entries(error)) {
    if (value === null || ['string', 'number', 'boolean'].includes(typeof value)) {
      properties[key] = value;
    }
  }
  return { name: error.constructor.name, message: error.message, properties };
}

// The state of the call last sent, shared with the main thread (async.js):
// a call is claimed before it runs, and one that the main thread cancelled
// first (its client closed) is not run at all.
const SENT = 0;
const BEGUN = 1;
const { state } = workerData;

parentPort.on('message', ({ command, vault, method, args, unclonable }) => {
  if (Atomics.compareExchange(state, 0, SENT, BEGUN) !== SENT) {
    for (const arg of args) if (isUint8Array(arg)) arg.fill(0);
    return;
  }
  for (const [index, kind] of unclonable) args[index] = STAND_INS[kind]();
  let reply;
  try {
    const value = vault === undefined ? moduleOf(command)[command](...args) : callVault(vault, method, args);
    reply = { ok: true, value };
  } catch (error) {
    reply = { ok: false, error: describeError(error) };
  } finally {
    // The passphrase bytes, which the main thread handed over without
    // keeping a copy.
    if (vault !== undefined) for (const arg of args) if (isUint8Array(arg)) arg.fill(0);
  }
  parentPort.postMessage(reply);
});
