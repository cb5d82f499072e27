'use strict';
// The fourteen commands as functions that return promises, and the four
// companion commands of ombrixbridge/extra under `extra`.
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
const { Worker } = require('node:worker_threads');

// In the order in which the native modules install them.
const COMMANDS = require('./commands.json');
const EXTRA_COMMANDS = require('./extra-commands.json');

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

// Owns the worker and the queue of one client.
class Dispatcher {
  #modulePath;
  #extraModulePath;
  #onWorker;
  #worker = null;    // the live worker, started on first use
  #current = null;   // the call the worker is running
  #queue = [];       // calls not sent yet, in call order
  #retiring = null;  // a closed worker whose last native call may still be running
  #stopped = Promise.resolve();  // settles when the last closed worker has stopped

  constructor(modulePath, onWorker, extraModulePath) {
    this.#modulePath = modulePath;
    this.#extraModulePath = extraModulePath;
    this.#onWorker = onWorker;
  }

  call(command, args, caller) {
    const trace = new Error();
    Error.captureStackTrace(trace, caller);
    const message = { command, ...encodeArguments(args) };
    return new Promise((resolve, reject) => {
      this.#queue.push({ command, message, resolve, reject, trace });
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
  }

  #start() {
    const worker = new Worker(WORKER_FILE, { workerData: {
      modulePath: this.#modulePath, extraModulePath: this.#extraModulePath,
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
      call.reject(clientError(code, `${call.command} did not run: ${reason}`, call.trace, cause));
    }
  }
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
// ombrixbridge/extra by default); `onWorker` is called with every worker the
// client starts, for diagnostics. The companion commands share the worker
// and the queue, so all eighteen run one at a time in call order.
function createClient({ modulePath = DEFAULT_MODULE, extraModulePath = DEFAULT_EXTRA_MODULE,
  onWorker } = {}) {
  const dispatcher = new Dispatcher(path.resolve(modulePath), onWorker,
    path.resolve(extraModulePath));
  const client = commandsOf(COMMANDS, dispatcher);
  client.close = () => dispatcher.close();
  client.extra = Object.freeze(commandsOf(EXTRA_COMMANDS, dispatcher));
  return Object.freeze(client);
}

module.exports = { ...createClient(), createClient };
