'use strict';
// Runs one command of the module (or of the companion module) and prints its
// outcome as one JSON line: {"value": <what it returned>} or
// {"error": {"name", "code", "message"}}. write-steps.test.js runs it with
// the fault injector preloaded.
// Usage: node step-child.js <command> <JSON array of arguments>
// The module comes from OMBRIX_TEST_MODULE / OMBRIX_TEST_EXTRA_MODULE as in
// the other tests (tests/js/helpers.js).
const { bridge, extraModulePath } = require('../helpers');

const EXTRA = new Set(['removeEntry', 'renameEntry', 'changePassphrase', 'entryHistory']);

const [command, argsText] = process.argv.slice(2);
const args = JSON.parse(argsText);
const commands = EXTRA.has(command) ? require(extraModulePath) : bridge;
if (typeof commands[command] !== 'function') throw new Error(`no command ${command}`);

let outcome;
try {
  outcome = { value: commands[command](...args) };
} catch (error) {
  outcome = { error: { name: error.constructor.name, code: error.code, message: error.message } };
}
// Writes to a pipe are synchronous on Linux: the line is out before the exit.
process.stdout.write(`${JSON.stringify(outcome)}\n`);
