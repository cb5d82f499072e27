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

// The state of the call a worker was last sent, in memory both threads
// share, so that the answer to "had the native call begun?" never waits for
// a message: the worker claims the call before it runs it, close() claims
// it before the worker does to cancel it. Whichever comes first wins.
const SENT = 0;
const BEGUN = 1;
const CANCELLED = 2;

// Which arguments of a vault call are passphrases (openVault's is its second).
const PASSPHRASE_ARGUMENTS = { openVault: [1], merge: [2], changePassphrase: [0, 1] };

// A passphrase as UTF-8 bytes in a buffer of their own, which the message
// transfers to the worker instead of copying it: the worker wipes it after
// the call and no copy is left to the collector on either side. A string
// becomes the bytes the native module would take from it.
// The copy goes into an ArrayBuffer made first: a small typed array made
// from another keeps its bytes in the engine's heap, and asking for its
// buffer would leave that copy behind.
function passphraseBytes(value) {
  if (typeof value === 'string') return new TextEncoder().encode(value);
  const bytes = new Uint8Array(new ArrayBuffer(value.byteLength));
  bytes.set(value);
  return bytes;
}

// Wipes the passphrase bytes of a call that will not be sent; a sent call's
// were handed to the worker, which wipes them.
function wipePassphrases(call) {
  for (const buffer of call.transfer ?? []) new Uint8Array(buffer).fill(0);
}

// One worker thread and the call it runs.
class WorkerSlot {
  constructor(worker, state) {
    this.worker = worker;
    this.state = state;  // SENT, BEGUN or CANCELLED
    this.current = null;   // the call the worker was sent and has not answered
    this.closing = false;  // ends once the call it began has answered
    this.stopped = new Promise((resolve) => { this.markStopped = resolve; });
  }

  // Claims the current call before the worker begins it: true when the
  // worker will never run it.
  cancel() {
    return Atomics.compareExchange(this.state, 0, SENT, CANCELLED) === SENT;
  }

  begun() {
    return Atomics.load(this.state, 0) === BEGUN;
  }
}

// Owns the workers and the queue of one client.
class Dispatcher {
  #modulePath;
  #extraModulePath;
  #vaultModulePath;
  #onWorker;
  #vaults = 0;       // the last vault id given out; ids stay unique across workers
  #live = null;      // the WorkerSlot taking calls, started on first use
  #queue = [];       // calls not sent yet, in call order
  #retiring = null;  // a closed worker finishing the native call it had begun
  #stopped = Promise.resolve();  // settles when the last closed worker has stopped
  // A vault object of the script that was collected without lock() locks
  // in the worker that holds it, as a synchronous vault does when collected.
  #collected = new FinalizationRegistry(({ id, slot }) => this.#lockCollected(id, slot));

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
      const checked = VAULT_CHECKS[method](...args);
      const transfer = [];
      for (const index of PASSPHRASE_ARGUMENTS[method] ?? []) {
        const value = checked[index];
        if (typeof value !== 'string' && !isUint8Array(value)) continue;
        checked[index] = passphraseBytes(value);
        transfer.push(checked[index].buffer);
      }
      const message = { command, vault: id, method, args: checked, unclonable: [] };
      return this.#enqueue({ command, message, transfer, trace });
    } catch (error) {
      return this.#enqueue({ command, refusal: withCallerStack(error, trace), trace });
    }
  }

  // Ties the script's vault object to the worker that holds its key.
  watchVault(vault, id) {
    this.#collected.register(vault, { id, slot: this.#live });
  }

  #lockCollected(id, slot) {
    // A vault of a worker that has ended went with it; a closing one ends soon.
    if (slot === null || slot !== this.#live) return;
    const message = { command: 'vault.lock', vault: id, method: 'lock', args: [], unclonable: [] };
    this.#enqueue({ command: 'vault.lock', message, trace: new Error() }).catch(() => {});
  }

  #enqueue(call) {
    return new Promise((resolve, reject) => {
      this.#queue.push({ ...call, resolve, reject });
      this.#pump();
    });
  }

  // Calls not yet begun are rejected; a native call that has begun cannot
  // be stopped, so the worker ends once it has answered, and its caller gets
  // that answer.
  close() {
    const slot = this.#live;
    this.#live = null;
    this.#failQueued('ERR_OMBRIX_CLOSED', 'the client was closed');
    if (slot === null) return this.#stopped;
    slot.closing = true;
    if (slot.current !== null && slot.cancel()) {
      const call = slot.current;
      slot.current = null;
      call.reject(didNotRun(call, 'ERR_OMBRIX_CLOSED', 'the client was closed'));
    }
    this.#retiring = slot;
    if (slot.current === null) this.#end(slot);
    this.#stopped = slot.stopped;
    return this.#stopped;
  }

  #end(slot) {
    slot.worker.unref();
    slot.worker.terminate().catch(() => {});
  }

  #pump() {
    while (this.#queue[0]?.refusal) {
      const call = this.#queue.shift();
      call.reject(call.refusal);
    }
    if (this.#queue.length === 0) {
      if (this.#live?.current === null) this.#live.worker.unref();
      return;
    }
    if (this.#retiring !== null) {
      this.#retiring.worker.ref();  // keeps the process alive for the calls that wait
      return;
    }
    const slot = this.#live ?? this.#start();
    if (slot.current !== null) return;
    const call = this.#queue.shift();
    slot.current = call;
    Atomics.store(slot.state, 0, SENT);
    slot.worker.ref();
    slot.worker.postMessage(call.message, call.transfer ?? []);
  }

  #start() {
    const state = new Int32Array(new SharedArrayBuffer(4));
    const worker = new Worker(WORKER_FILE, { workerData: {
      modulePath: this.#modulePath, extraModulePath: this.#extraModulePath,
      vaultModulePath: this.#vaultModulePath, state,
    } });
    const slot = new WorkerSlot(worker, state);
    let failure = null;
    worker.on('message', (reply) => this.#onReply(slot, reply));
    worker.on('messageerror', (error) => this.#onUnreadableReply(slot, error));
    worker.on('error', (error) => { failure = error; });
    worker.on('exit', (code) => this.#onExit(slot, code, failure));
    this.#live = slot;
    // Outside the call's own path, so that a throwing callback cannot leave
    // the queue half updated.
    if (this.#onWorker) queueMicrotask(() => this.#onWorker(worker));
    return slot;
  }

  // Takes the call `slot` was running, once it has answered.
  #answered(slot) {
    const call = slot.current;
    slot.current = null;
    if (slot.closing) this.#end(slot);
    return call;
  }

  #onReply(slot, reply) {
    if (slot.current === null) return;
    const call = this.#answered(slot);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(rebuildError(reply.error, call.trace));
    this.#pump();
  }

  #onUnreadableReply(slot, cause) {
    if (slot.current === null) return;
    const call = this.#answered(slot);
    call.reject(clientError('ERR_OMBRIX_REPLY', `the reply to ${call.command} could not be read`,
      call.trace, cause));
    this.#pump();
  }

  #onExit(slot, code, failure) {
    const reason = failure
      ? `the worker thread failed: ${failure.message}`
      : `the worker thread exited with code ${code}`;
    const call = slot.current;
    slot.current = null;
    if (call !== null) {
      call.reject(slot.begun()
        ? clientError('ERR_OMBRIX_OUTCOME_UNKNOWN', `${call.command} began but did not answer: ${reason}; ` +
          'it may have completed, so read the database again', call.trace, failure ?? undefined)
        : didNotRun(call, 'ERR_OMBRIX_WORKER_EXITED', reason, failure));
    }
    if (slot === this.#live) {
      this.#live = null;
      this.#failQueued('ERR_OMBRIX_WORKER_EXITED', reason, failure);
    }
    if (slot === this.#retiring) this.#retiring = null;
    slot.markStopped();
    this.#pump();
  }

  // Rejects every queued call, in call order.
  #failQueued(code, reason, cause) {
    const queued = this.#queue;
    this.#queue = [];
    for (const call of queued) {
      wipePassphrases(call);
      call.reject(call.refusal ?? didNotRun(call, code, reason, cause));
    }
  }
}

function didNotRun(call, code, reason, cause) {
  return clientError(code, `${call.command} did not run: ${reason}`, call.trace, cause);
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
    return dispatcher.callVault(id, 'openVault', args, openVault).then((name) => {
      const vault = asyncVault(dispatcher, id, name);
      dispatcher.watchVault(vault, id);
      return vault;
    });
  };
  client.generatePassphrase = function generatePassphrase(...args) {
    return dispatcher.callVault(null, 'generatePassphrase', args, generatePassphrase);
  };
  return Object.freeze(client);
}

module.exports = { ...createClient(), createClient };
