'use strict';
// Times the commands of two builds of the main module alternately in one
// process, on the same file, to tell whether a change made any command
// slower: run to run the machine moves single figures by 20% and more, a
// call of one build beside a call of the other does not.
//
// Build the other revision in a worktree of its own (npm run build there,
// with this tree's node_modules linked in), then, in a private, empty data
// directory:
//   ./scripts/steps/isolated.sh node --expose-gc bench/compare_builds.js \
//     --base ../other/build/Release/ombrixbridge.node [--entries N]
//     [--repetitions N] [--commands a,b,...]
// Prints each command's median for both builds and their ratio (this build
// over the base; above 1 is slower).
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { assertIsolated } = require('../tests/support/isolation');
const { documentText, makeLog, makeMergePair, entryName } = require('./commands');

assertIsolated('bench/compare_builds.js');

const PASSPHRASE = 'correct horse battery staple';
const ALL = ['createEntry', 'editEntry', 'fetchEntry', 'fetchEntries', 'checkKey', 'readData',
  'writeData', 'fetchEncrypted', 'createDbFromRemote', 'mergeDb'];

function options(argv) {
  const given = { entries: 10000, repetitions: 11, commands: ALL, base: null };
  for (let i = 0; i < argv.length; i += 2) {
    const [flag, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`${flag} needs a value`);
    if (flag === '--base') given.base = path.resolve(value);
    else if (flag === '--entries') given.entries = Number(value);
    else if (flag === '--repetitions') given.repetitions = Number(value);
    else if (flag === '--commands') given.commands = value.split(',');
    else throw new Error(`unknown option ${flag}`);
  }
  if (given.base === null) throw new Error('--base PATH (the other build\'s ombrixbridge.node) is needed');
  for (const command of given.commands) {
    if (!ALL.includes(command)) throw new Error(`unknown command ${command}`);
  }
  return given;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function main() {
  const given = options(process.argv.slice(2));
  const builds = [
    ['base', require(given.base)],
    ['this', require(path.join(__dirname, '..', 'build', 'Release', 'ombrixbridge.node'))],
  ];
  const bridge = builds[1][1];

  // The database under test and, for mergeDb, a remote copy that differs
  // by 10% of its log on each side.
  const name = `compare-${process.pid}`;
  const pair = makeMergePair(given.entries);
  const store = (text) => {
    if (bridge.writeData(name, PASSPHRASE, text) !== true) throw new Error('writeData failed');
    return { salt: bridge.fetchSalt(name), content: bridge.fetchEncrypted(name) };
  };
  const remote = store(pair.right);
  const local = store(pair.left);
  const text = documentText(makeLog(given.entries));
  const plain = store(text);
  const existing = entryName(Math.floor(given.entries / 2));
  let created = 0;
  const q = JSON.stringify;
  // Each command's arguments, and how its answer shows success.
  const status = (reply) => JSON.parse(reply).status === 'success';
  const isTrue = (reply) => reply === true;
  const documentTextOut = (reply) => reply.startsWith('{"edited"');
  const cases = {
    createEntry: [() => [name, PASSPHRASE, q({ entry_name: `new-${created++}`, username: 'u', password: 'p' })], status],
    editEntry: [() => [name, PASSPHRASE, q({ entry_name: existing, username: 'edited', password: 'pw' })], status],
    fetchEntry: [() => [name, PASSPHRASE, existing], status],
    fetchEntries: [() => [name, PASSPHRASE], status],
    checkKey: [() => [name, PASSPHRASE], isTrue],
    readData: [() => [name, PASSPHRASE], documentTextOut],
    writeData: [() => [name, PASSPHRASE, text], isTrue],
    fetchEncrypted: [() => [name], (reply) => reply === plain.content],
    createDbFromRemote: [() => [name, plain.salt, plain.content], isTrue],
    mergeDb: [() => [name, PASSPHRASE, PASSPHRASE, remote.salt, remote.content], status],
  };

  console.log(`${given.entries} entries, ${given.repetitions} calls of each build, alternately`);
  for (const command of given.commands) {
    const start = command === 'mergeDb' ? local : plain;
    const times = { base: [], this: [] };
    for (let i = 0; i < given.repetitions; i++) {
      for (const [label, build] of builds) {
        // Every call starts from the same file, untimed.
        bridge.createDbFromRemote(name, start.salt, start.content);
        global.gc?.();
        const [args, answered] = cases[command];
        const began = performance.now();
        const reply = build[command](...args());
        times[label].push(performance.now() - began);
        if (!answered(reply)) throw new Error(`${label} ${command} failed: ${String(reply).slice(0, 200)}`);
      }
    }
    const [base, self] = [median(times.base), median(times.this)];
    console.log(`${command.padEnd(20)} base ${base.toFixed(1).padStart(8)} ms  this ${self.toFixed(1).padStart(8)} ms  ` +
      `this / base ${(self / base).toFixed(3)}`);
  }
}

main();
