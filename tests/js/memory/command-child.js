'use strict';
// Runs one command of the module, then waits until the parent has read this
// process's memory (it closes our stdin). The arguments come as JSON text of
// plain ASCII (\u escapes), so that the UTF-8 bytes of the secrets reach
// this process only through the module: the script's own strings of them are
// two-byte strings, whose bytes never match the UTF-8 form.
const { assertIsolated } = require('../../support/isolation');

assertIsolated('scripts/steps/isolated.sh');
const { modulePath, command, args, control, depth = 0 } = JSON.parse(process.argv[2]);
const bridge = require(modulePath);
// UTF-8 bytes that stay in memory on purpose: the parent must find them, or
// its reading of this process's memory proves nothing.
const kept = Buffer.from(control, 'utf8');

// With `depth`, the command runs that many calls down the stack. What it
// leaves in its stack frames then stays there: the script's own work after
// it (reading the reply, writing to the pipe) runs nearer the top, where it
// would overwrite those frames and hide a copy the command left behind.
function deep(levels) {
  return levels > 0 ? deep(levels - 1) : bridge[command](...args);
}

let outcome;
try {
  const result = deep(depth);
  // The status of a status reply, read without copying the reply's texts.
  const status = typeof result === 'string' && /^\{.*"status": "(\w+)"\}$/s.exec(result);
  outcome = `returned ${status ? status[1] : String(result).length > 16 ? typeof result : result}`;
} catch (error) {
  outcome = `threw ${error.code || error.message}`;
}
process.stdout.write(`${outcome}\n`);
process.stdin.resume();
process.stdin.on('end', () => process.exit(kept.length > 0 ? 0 : 1));
