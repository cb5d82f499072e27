'use strict';
// The fourteen commands as functions that return promises, the four
// companion commands of ombrixbridge/extra under `extra`, openVault, whose
// vault keeps its key in the worker and answers with promises too, and
// generatePassphrase of ombrixbridge/vault.
//
// Every native command derives a key with Argon2id and so blocks its thread
// for tens of milliseconds. Here they run in one worker thread instead, one
// at a time and in call order, as the synchronous commands do, while the
// calling thread (a user interface, a server) keeps running.
//
// Arguments cross to the worker by structured clone, so strings and numbers
// arrive unchanged. A value that cannot be cloned (a function, a symbol, an
// object holding one) is replaced by a marker of its typeof, and the worker
// passes a fresh value of that kind instead: the commands look only at
// whether an argument is a string (or, for a size, a number), so the call
// fails with the very TypeError the synchronous command throws.
const path = require('node:path');
const { isUint8Array } = require('node:util/types');
const { Worker } = require('node:worker_threads');

// In the order in which the native modules install them.
const COMMANDS = require('./commands.json');
const EXTRA_COMMANDS = require('./extra-commands.json');
// The vault's argument checks, without its native module: a vault call is
// checked on the calling thread, so that only plain data crosses.
const { checks: VAULT_CHECKS, METHODS: VAULT_METHODS } = require('./vault-api.js');

const WORKER_FILE = path.join(__dirname, 'async-worker.js');
// The file the synchronous API is, so both ways load the same native module.
const DEFAULT_MODULE = path.join(__dirname, 'index.js');
// The companion module, loaded by the worker at the first companion call.
const DEFAULT_EXTRA_MODULE = path.join(__dirname, 'extra.js');

const ERROR_CLASSES = { Error, TypeError, RangeError, SyntaxError, ReferenceError, EvalError, URIError };

function isClonable(value) {
  const type = typeof value;
  if (type === 'function' || type === 'symbol') return false;
  if (type !== 'object' || value === null) return true;
  try {
    structuredClone(value);
    return true;
  } catch {
    return false;
  }
}

function encodeArguments(args) {
  const unclonable = [];
  const values = args.map((value, index) => {
    if (isClonable(value)) return value;
    unclonable.push([index, typeof value]);
    return null;
  });
  return { args: values, unclonable };
}

// The stack of an error made here would show only this module's message
// handler; the caller's frames, captured when the call was made, say more.
function withCallerStack(error, trace) {
  const header = error.message ? `${error.name}: ${error.message}` : error.name;
  const frames = trace.stack.indexOf('\n');
  error.stack = frames < 0 ? header : header + trace.stack.slice(frames);
  return error;
}

function rebuildError({ name, message, properties }, trace) {
  const ErrorClass = Object.hasOwn(ERROR_CLASSES, name) ? ERROR_CLASSES[name] : Error;
  return withCallerStack(Object.assign(new ErrorClass(message), properties), trace);
}

function clientError(code, message, trace, cause) {
  const error = new Error(`ombrixbridge/async: ${message}`, cause ? { cause } : undefined);
  error.code = code;
  return withCallerStack(error, trace);
}

function wipeCopies(call) {
  for (const copy of call.copies ?? []) copy.fill(0);
}

// Owns the worker and the queue of one client.
class Dispatcher {
  #modulePath;
  #extraModulePath;
  #vaultModulePath;
  #onWorker;
  #vaults = 0;       // the last vault id given out; ids stay unique across workers
  #worker = null;    // the live worker, started on first use
  #current = null;   // the call the worker is running
  #queue = [];       // calls not sent yet, in call order
  #retiring = null;  // a closed worker whose last native call may still be running
  #stopped = Promise.resolve();  // settles when the last closed worker has stopped

  constructor(modulePath, onWorker, extraModulePath, vaultModulePath) {
    this.#modulePath = modulePath;
    this.#extraModulePath = extraModulePath;
    this.#vaultModulePath = vaultModulePath;
    this.#onWorker = onWorker;
  }

  call(command, args, caller) {
    const trace = new Error();
    Error.captureStackTrace(trace, caller);
    const message = { command, ...encodeArguments(args) };
    return this.#enqueue({ command, message, trace });
  }

  newVaultId() {
    this.#vaults += 1;
    return this.#vaults;
  }

  // A call of `method` on the vault `id` in the worker ('openVault' opens it
  // under that id; an id of null calls a function of the vault module that
  // needs no vault, generatePassphrase). Arguments of the wrong kind are refused here, but in
  // call order with the rest, as the worker would have refused them.
  callVault(id, method, args, caller) {
    const trace = new Error();
    Error.captureStackTrace(trace, caller);
    const command = id === null || method === 'openVault' ? method : `vault.${method}`;
    try {
      // Passphrase bytes cross as a copy of exactly their bytes (a Buffer may
      // be a view of a larger pool, which a clone would carry whole), and
      // the copy is wiped once sent.
      const copies = [];
      const checked = VAULT_CHECKS[method](...args).map((arg) => {
        if (!isUint8Array(arg)) return arg;
        copies.push(new Uint8Array(arg));
        return copies.at(-1);
      });
      const message = { command, vault: id, method, args: checked, unclonable: [] };
      return this.#enqueue({ command, message, copies, trace });
    } catch (error) {
      return this.#enqueue({ command, refusal: withCallerStack(error, trace), trace });
    }
  }

  #enqueue(call) {
    return new Promise((resolve, reject) => {
      this.#queue.push({ ...call, resolve, reject });
      this.#pump();
    });
  }

  close() {
    const worker = this.#worker;
    this.#worker = null;
    this.#failPending('ERR_OMBRIX_CLOSED', 'the client was closed');
    if (worker === null) return this.#stopped;
    // Native code cannot be interrupted: a call in flight finishes (and may
    // write its file) before the thread ends. Later calls wait for that, so
    // that two commands never overlap.
    this.#retiring = worker;
    worker.unref();
    this.#stopped = worker.terminate().then(() => undefined);
    return this.#stopped;
  }

  #pump() {
    if (this.#current !== null) return;
    while (this.#queue[0]?.refusal) {
      const call = this.#queue.shift();
      call.reject(call.refusal);
    }
    if (this.#queue.length === 0) {
      this.#worker?.unref();
      return;
    }
    if (this.#retiring !== null) {
      this.#retiring.ref();  // keeps the process alive for the calls that wait
      return;
    }
    const worker = this.#worker ?? this.#start();
    this.#current = this.#queue.shift();
    worker.ref();
    worker.postMessage(this.#current.message);
    wipeCopies(this.#current);
  }

  #start() {
    const worker = new Worker(WORKER_FILE, { workerData: {
      modulePath: this.#modulePath, extraModulePath: this.#extraModulePath,
      vaultModulePath: this.#vaultModulePath,
    } });
    let failure = null;
    worker.on('message', (reply) => this.#onReply(worker, reply));
    worker.on('messageerror', (error) => this.#onUnreadableReply(worker, error));
    worker.on('error', (error) => { failure = error; });
    worker.on('exit', (code) => this.#onExit(worker, code, failure));
    this.#worker = worker;
    // Outside the call's own path, so that a throwing callback cannot leave
    // the queue half updated.
    if (this.#onWorker) queueMicrotask(() => this.#onWorker(worker));
    return worker;
  }

  #onReply(worker, reply) {
    if (worker !== this.#worker || this.#current === null) return;
    const call = this.#current;
    this.#current = null;
    if (reply.ok) call.resolve(reply.value);
    else call.reject(rebuildError(reply.error, call.trace));
    this.#pump();
  }

  #onUnreadableReply(worker, cause) {
    if (worker !== this.#worker || this.#current === null) return;
    const call = this.#current;
    this.#current = null;
    call.reject(clientError('ERR_OMBRIX_REPLY', `the reply to ${call.command} could not be read`,
      call.trace, cause));
    this.#pump();
  }

  #onExit(worker, code, failure) {
    if (worker === this.#retiring) {
      this.#retiring = null;
      this.#pump();
      return;
    }
    if (worker !== this.#worker) return;
    this.#worker = null;
    const reason = failure
      ? `the worker thread failed: ${failure.message}`
      : `the worker thread exited with code ${code}`;
    this.#failPending('ERR_OMBRIX_WORKER_EXITED', reason, failure);
  }

  // Rejects the call in flight and every queued one, in call order.
  #failPending(code, reason, cause) {
    const current = this.#current;
    const queued = this.#queue;
    this.#current = null;
    this.#queue = [];
    if (current !== null) {
      current.reject(clientError(code, `${current.command} did not finish: ${reason}`,
        current.trace, cause));
    }
    for (const call of queued) {
      wipeCopies(call);
      call.reject(call.refusal ??
        clientError(code, `${call.command} did not run: ${reason}`, call.trace, cause));
    }
  }
}

// The vault `id` of the worker as an object of promise methods. Its key
// lives in the worker, which drops it when it locks; a vault whose worker
// ended (the client was closed) answers as a locked one.
function asyncVault(dispatcher, id, name) {
  const vault = { name };
  for (const method of ['isLocked', ...VAULT_METHODS]) {
    const call = { [method](...args) { return dispatcher.callVault(id, method, args, call); } }[method];
    vault[method] = call;
  }
  return Object.freeze(vault);
}

// The promise-returning functions of `names`, all sent through `dispatcher`.
function commandsOf(names, dispatcher) {
  const commands = {};
  for (const name of names) {
    // A named function, so that stack traces read like the synchronous call.
    const command = { [name](...args) { return dispatcher.call(name, args, command); } }[name];
    commands[name] = command;
  }
  return commands;
}

// A client with its own worker. `modulePath` names the module the worker
// loads (the package's own by default), `extraModulePath` the companion
// module it loads for the first call under `extra` (the package's
// ombrixbridge/extra by default), `vaultModulePath` the native vault module
// it loads at the first openVault (by default the one ombrixbridge/vault
// finds); `onWorker` is called with every worker the client starts, for
// diagnostics. The companion commands and the vaults share the worker and
// the queue, so every call runs one at a time in call order.
function createClient({ modulePath = DEFAULT_MODULE, extraModulePath = DEFAULT_EXTRA_MODULE,
  vaultModulePath, onWorker } = {}) {
  const dispatcher = new Dispatcher(path.resolve(modulePath), onWorker,
    path.resolve(extraModulePath), vaultModulePath === undefined ? null : path.resolve(vaultModulePath));
  const client = commandsOf(COMMANDS, dispatcher);
  client.close = () => dispatcher.close();
  client.extra = Object.freeze(commandsOf(EXTRA_COMMANDS, dispatcher));
  client.openVault = function openVault(...args) {
    const id = dispatcher.newVaultId();
    return dispatcher.callVault(id, 'openVault', args, openVault)
      .then((name) => asyncVault(dispatcher, id, name));
  };
  client.generatePassphrase = function generatePassphrase(...args) {
    return dispatcher.callVault(null, 'generatePassphrase', args, generatePassphrase);
  };
  return Object.freeze(client);
}

module.exports = { ...createClient(), createClient };
