'use strict';
// The thread behind async.js: it loads the native module and answers each
// message with one synchronous command call; the companion module is loaded
// at the first call of one of its commands, so that a client that never
// calls them needs only the main module. Messages arrive one at a time,
// so commands run in the order the main thread sent them.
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

parentPort.on('message', ({ command, args, unclonable }) => {
  for (const [index, kind] of unclonable) args[index] = STAND_INS[kind]();
  let reply;
  try {
    reply = { ok: true, value: moduleOf(command)[command](...args) };
  } catch (error) {
    reply = { ok: false, error: describeError(error) };
  }
  parentPort.postMessage(reply);
});
