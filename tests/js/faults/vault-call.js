'use strict';
// Opens a vault and makes one call of it, printing both outcomes as one JSON
// line: {"opened": <outcome>, "called": <outcome>}, each {"value": ...} or
// {"error": {"name", "code", "message"}}; "called" is left out when the
// vault did not open or no method was named. read-faults.test.js runs it
// with the fault injector preloaded.
// Usage: node vault-call.js <name> <passphrase> [<method> <JSON array of arguments>]
const { loadVault } = require('../helpers');

const [name, passphrase, method, argsText] = process.argv.slice(2);

function outcomeOf(call) {
  try {
    return { value: call() ?? null };
  } catch (error) {
    return { error: { name: error.constructor.name, code: error.code, message: error.message } };
  }
}

let vault = null;
const result = { opened: outcomeOf(() => { vault = loadVault().openVault(name, passphrase); return true; }) };
if (vault !== null && method !== undefined) {
  if (typeof vault[method] !== 'function') throw new Error(`no vault method ${method}`);
  result.called = outcomeOf(() => vault[method](...JSON.parse(argsText)));
}
if (vault !== null) vault.lock();
// Writes to a pipe are synchronous on Linux: the line is out before the exit.
process.stdout.write(`${JSON.stringify(result)}\n`);
