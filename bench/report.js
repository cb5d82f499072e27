'use strict';
// Turns the results of the benchmark parts into the table that
// scripts/bench.sh prints and writes to bench/RESULTS.md, with the machine's
// description and each target read from the table.
//   node bench/report.js CORE_JSON COMMANDS_JSON MACHINE_JSON RESULTS_MD [VAULT_JSON]
// CORE_JSON is Google Benchmark's JSON output of core_bench, COMMANDS_JSON the
// output of bench/commands.js --out, MACHINE_JSON the machine description
// that scripts/bench.sh gathers, VAULT_JSON the output of bench/vault.js
// --out (the section "The vault", from bench/vault_report.js). The
// hand-written findings in bench/findings.md are appended to RESULTS_MD.
const fs = require('node:fs');
const path = require('node:path');

const [coreFile, commandsFile, machineFile, resultsFile, vaultFile] = process.argv.slice(2);
const core = JSON.parse(fs.readFileSync(coreFile, 'utf8'));
const commands = JSON.parse(fs.readFileSync(commandsFile, 'utf8'));
const machine = JSON.parse(fs.readFileSync(machineFile, 'utf8'));
const vaultReport = vaultFile
  ? require('./vault_report').vaultSection(JSON.parse(fs.readFileSync(vaultFile, 'utf8'))) : null;

const MIB = 1048576;
// Commands that read or write a file without deriving a key.
const NO_DERIVATION = new Set(['fetchSalt', 'fetchEncrypted', 'createDbFromRemote']);
const COMMAND_ORDER = ['createEntry', 'editEntry', 'fetchEntry', 'fetchEntries', 'checkKey',
  'readData', 'writeData', 'fetchSalt', 'fetchEncrypted', 'createDbFromRemote', 'mergeDb'];

function table(header, rows) {
  const lines = [`| ${header.join(' | ')} |`, `|${header.map(() => ' --- ').join('|')}|`];
  for (const row of rows) lines.push(`| ${row.join(' | ')} |`);
  return lines.join('\n');
}

const ms = (value) => (value < 10 ? value.toFixed(2) : value.toFixed(1));
const mb = (bytes) => (bytes / MIB).toFixed(bytes < MIB / 10 ? 3 : 2);
const verdict = (ok) => (ok ? 'met' : '**missed**');

// ------------------------------------------------------------ command table

const allRows = [...commands.commands, ...commands.merges];
const sizes = [...new Set(allRows.map((row) => row.entries))].sort((a, b) => a - b);
const rowOf = (command, entries) => allRows.find((row) => row.command === command &&
  row.entries === entries);

const commandTable = [];
for (const command of COMMAND_ORDER) {
  const cells = [command];
  for (const entries of sizes) {
    const row = rowOf(command, entries);
    cells.push(row ? `${ms(row.medianMs)} ms (${row.ratio.toFixed(2)})` : '');
  }
  commandTable.push(cells);
}
// Beside the module: the same command in plain JavaScript and the bare file
// work (read, open, seal, write), both timed alternately with it.
const ratio = (value) => (Number.isFinite(value) ? value.toFixed(2) : '');
const baselineTable = [];
for (const command of COMMAND_ORDER) {
  const cells = [command];
  for (const entries of sizes) {
    const row = rowOf(command, entries);
    cells.push(row && row.jsMs !== undefined
      ? `${ratio(row.moduleOverJs)} (${ms(row.medianMs)} / ${ms(row.jsMs)} ms)` : '');
  }
  for (const entries of sizes.filter((n) => n >= 1000)) {
    const row = rowOf(command, entries);
    cells.push(row && row.bareMs !== undefined
      ? `${ratio(row.beyondOverBare)} (bare ${ms(row.bareMs)} ms)` : '');
  }
  baselineTable.push(cells);
}
const sizeHeader = sizes.map((entries) => {
  const row = allRows.find((candidate) => candidate.entries === entries);
  return `${entries.toLocaleString('en-US')} entries, ${mb(row.documentBytes)} MB`;
});

// ------------------------------------------------------------------ targets

const targets = [];
{
  const rows = allRows.filter((row) => row.moduleOverJs !== undefined);
  if (rows.length) {
    const worst = rows.reduce((a, b) => (b.moduleOverJs > a.moduleOverJs ? b : a));
    const over = rows.filter((row) => row.moduleOverJs >= 1)
      .map((row) => `${row.command} ${row.entries} ${row.moduleOverJs.toFixed(2)}`);
    targets.push(['module / JS below 1 for every command at every size',
      `worst: ${worst.command} at ${worst.entries} entries ${worst.moduleOverJs.toFixed(2)}` +
      `${over.length ? `; at or over 1: ${over.join(', ')}` : ''}`, verdict(over.length === 0)]);
  }
  const large = allRows.filter((row) => row.entries === 10000 && row.beyondOverBare !== undefined);
  if (large.length) {
    const worst = large.reduce((a, b) => (b.beyondOverBare > a.beyondOverBare ? b : a));
    const over = large.filter((row) => row.beyondOverBare > 1.5)
      .map((row) => `${row.command} ${row.beyondOverBare.toFixed(2)}`);
    targets.push(['work beyond the derivations within 1.5x the bare work at 10,000 entries',
      `worst: ${worst.command} ${worst.beyondOverBare.toFixed(2)}` +
      `${over.length ? `; over: ${over.join(', ')}` : ''}`, verdict(over.length === 0)]);
  }
}
// Ratio to the command's own key derivations (two for mergeDb).
for (const [entries, limit] of [[1000, 1.15], [10000, 2.5]]) {
  const rows = allRows.filter((row) => row.entries === entries);
  if (rows.length === 0) continue;
  const worst = rows.reduce((a, b) => (b.ratio > a.ratio ? b : a));
  const over = rows.filter((row) => row.ratio > limit)
    .map((row) => `${row.command} ${row.ratio.toFixed(2)}`);
  targets.push([`every command within ${limit}x its key derivations at ${entries.toLocaleString('en-US')} entries`,
    `worst: ${worst.command} ${worst.ratio.toFixed(2)}${over.length ? `; over: ${over.join(', ')}` : ''}`,
    verdict(over.length === 0)]);
}

// Linearity: the work beyond the derivations per MB of document, at 10,000
// entries against 1,000. A step quadratic in the size would make it about 10
// times larger; the allowance of 3 covers what caches and fresh memory do
// to a document ten times larger. Where that work at 1,000 entries is under
// 5% of the derivations beside it, it is the difference of two medians
// within their run-to-run spread, and dividing by it says nothing: such
// commands are named, not judged.
const growth = [];
const unjudged = [];
for (const command of COMMAND_ORDER) {
  const small = rowOf(command, 1000);
  const large = rowOf(command, 10000);
  if (!small || !large) continue;
  const keys = NO_DERIVATION.has(command) ? 0 : small.keyDerivations;
  const beyond = (row) => Math.max(row.medianMs - keys * row.derivationMs, 0.01);
  if (keys > 0 && beyond(small) < 0.05 * keys * small.derivationMs) {
    unjudged.push(command);
    continue;
  }
  const perMbSmall = beyond(small) / (small.documentBytes / MIB);
  const perMbLarge = beyond(large) / (large.documentBytes / MIB);
  growth.push({ command, factor: perMbLarge / perMbSmall, perMbSmall, perMbLarge });
}
if (growth.length) {
  const worst = growth.reduce((a, b) => (b.factor > a.factor ? b : a));
  targets.push(['cost linear in the document size (work beyond the derivations, per MB, 10,000 against 1,000 entries; a quadratic step would give about 10)',
    `worst: ${worst.command} x${worst.factor.toFixed(2)}` +
    `${unjudged.length ? `; not judged (work at 1,000 entries within 5% of the derivations): ${unjudged.join(', ')}` : ''}`,
    verdict(worst.factor <= 3)]);
}

// Memory: the rise of the resident set while the command ran.
if (commands.memory) {
  const rows = commands.memory.rows;
  const limitKb = (row) => 64 * 1024 + 8 * row.documentBytes / 1024;
  const worst = rows.reduce((a, b) => (b.commandPeakKb / limitKb(b) > a.commandPeakKb / limitKb(a) ? b : a));
  const over = rows.filter((row) => row.commandPeakKb > limitKb(row)).map((row) => row.command);
  targets.push([`peak memory under 64 MiB + 8 x document size (${mb(rows[0].documentBytes)} MB: ` +
    `${(limitKb(rows[0]) / 1024).toFixed(0)} MiB)`,
    `worst: ${worst.command} +${(worst.commandPeakKb / 1024).toFixed(1)} MiB` +
    `${over.length ? `; over: ${over.join(', ')}` : ''}`, verdict(over.length === 0)]);
}

// ------------------------------------------------------------- core table

const coreRows = new Map();
for (const run of core.benchmarks) {
  if (run.run_type && run.run_type !== 'iteration') continue;
  const match = run.name.match(/^BM_(\w+)\/entries:(\d+)/);
  if (!match) continue;
  const [, name, entries] = match;
  if (!coreRows.has(name)) coreRows.set(name, new Map());
  coreRows.get(name).set(Number(entries), run);
}
const coreSizes = [...new Set([...coreRows.values()].flatMap((m) => [...m.keys()]))]
  .filter((entries) => entries > 0).sort((a, b) => a - b);
const CORE_NAMES = {
  Parse: 'parse (JSON text to parsed document)',
  ParseAndLoad: 'parse and load (full Database)',
  LoadKeepingParsedLog: 'load for the entry commands (log left parsed)',
  Serialize: 'serialise (Database)',
  SerializeParsedLog: 'serialise for the entry commands',
  LoadCopyingLog: 'parse and load for the entry commands, log kept as text (as they run now)',
  SerializeCopiedLog: 'serialise for the entry commands, log copied (as they run now)',
  Seal: 'seal',
  Open: 'open',
  EntryCommandInMemory: 'createEntry without derivation and file',
  Diff: 'diff (two logs 90% shared)',
  AppendLog: 'append_log x2 (merge of two logs)',
  MergeLogs: 'diff, sort, append_log (Database)',
  MergeParsedLogs: 'merge as mergeDb does it (parsed logs, written)',
};
const coreTable = [];
for (const [name, label] of Object.entries(CORE_NAMES)) {
  const runs = coreRows.get(name);
  if (!runs) continue;
  const cells = [label];
  for (const entries of coreSizes) {
    const run = runs.get(entries);
    if (!run) { cells.push(''); continue; }
    const seconds = run.real_time / 1000;  // times are in milliseconds
    const rate = run.bytes_per_second > 0 ? `${(run.bytes_per_second / MIB).toFixed(0)} MB/s`
      : `${(run['records/s'] / 1e6).toFixed(2)} M rec/s`;
    const perRecord = run.records > 0 ? `, ${(seconds / run.records * 1e9).toFixed(0)} ns/rec` : '';
    cells.push(`${ms(run.real_time)} ms (${rate}${perRecord})`);
  }
  coreTable.push(cells);
}
const derive = core.benchmarks.find((run) => run.name.startsWith('BM_DeriveKey'));

// ------------------------------------------------------------------ output

const memoryTable = commands.memory ? commands.memory.rows.map((row) => [row.command,
  `${(row.peakKb / 1024).toFixed(1)} MiB`, `+${(row.commandPeakKb / 1024).toFixed(1)} MiB`,
  `${(64 + 8 * row.documentBytes / MIB).toFixed(0)} MiB`]) : [];

const lines = [];
lines.push('# Benchmark results', '');
lines.push('Written by `scripts/bench.sh` (see the README); do not edit by hand above the findings.', '');
lines.push('## Machine', '');
lines.push(table(['', ''], Object.entries(machine).map(([key, value]) => [key, value])), '');
lines.push('## Commands through the module', '');
lines.push(`Median of ${commands.repetitions} runs of each command, each in an isolated data directory, ` +
  `on databases with ${commands.recordsPerEntry} change-log records per entry. In brackets: the ratio to ` +
  'the command\'s key derivations (two for mergeDb), each measured alternately with the command in the ' +
  `same run (readData of a file that holds a salt and nothing to open). Median derivation over the run: ` +
  `${commands.derivationMs.toFixed(1)} ms (${commands.derivationSamples} samples). mergeDb merges two ` +
  'copies whose logs share 90% and then differ by 10% on each side. fetchSalt, fetchEncrypted and ' +
  'createDbFromRemote derive no key; their ratio is to one derivation. At 0 entries editEntry and ' +
  'fetchEntry find no entry and answer "entry_does_not_exist".', '');
lines.push(table(['command', ...sizeHeader], commandTable), '');
lines.push('## Against plain JavaScript and the bare file work', '');
lines.push('"module / JS": the module\'s median over the median of the same command written in plain ' +
  'Node.js on sodium-native (bench/js_baseline.js: JSON.parse/JSON.stringify, Buffer Base64, the same ' +
  'file format and the same durable write), run on a copy of the same file alternately with the module ' +
  '(in brackets: both medians). "beyond derivations / bare": the module\'s median less its key ' +
  'derivations (median of those measured beside it), over the median of the bare work on the same ' +
  'document: read the file, open it, seal it again, write it, with a key derived beforehand (in ' +
  'brackets). mergeDb\'s bare work is that of its local document, though it opens two. At small sizes ' +
  'both columns divide by little beside a derivation of tens of milliseconds, so only the large sizes ' +
  'read well there.', '');
lines.push(table(['command', ...sizes.map((n) => `module / JS, ${n.toLocaleString('en-US')}`),
  ...sizes.filter((n) => n >= 1000).map((n) => `beyond derivations / bare, ${n.toLocaleString('en-US')}`)],
baselineTable), '');
lines.push('## Targets', '');
lines.push(table(['target', 'measured', 'result'], targets), '');
if (commands.memory) {
  lines.push('## Peak resident memory on the largest database', '');
  lines.push(`Each command run once in a child process; the peak (VmHWM) is reset just before the command ` +
    `and read after it; "command" is the rise over the resident set before it. Node with the module ` +
    `alone: ${(commands.memory.nodeBaselineKb / 1024).toFixed(1)} MiB.`, '');
  lines.push(table(['command', 'peak', 'command', 'limit'], memoryTable), '');
}
lines.push('## Core operations without key derivation', '');
lines.push('Google Benchmark, wall time per operation on generated documents (same sizes as above; ' +
  '20,000 entries shows the cost per record once a document no longer fits in the caches). ' +
  `One key derivation: ${derive ? `${ms(derive.real_time)} ms` : 'not measured'}.`, '');
lines.push(table(['operation', ...coreSizes.map((n) => `${n.toLocaleString('en-US')} entries`)], coreTable), '');
if (vaultReport) lines.push(...vaultReport.lines);
const findings = path.join(__dirname, 'findings.md');
if (fs.existsSync(findings)) lines.push(fs.readFileSync(findings, 'utf8').trim(), '');

fs.writeFileSync(resultsFile, `${lines.join('\n')}\n`);

// The printed table: the command table and the targets.
console.log(`\nCommands (median ms, ratio to key derivations); derivation ${commands.derivationMs.toFixed(1)} ms`);
console.log(['command'.padEnd(20), ...sizes.map((n) => String(n).padStart(18))].join(''));
for (const cells of commandTable) {
  console.log([cells[0].padEnd(20), ...cells.slice(1).map((cell) => cell.padStart(18))].join(''));
}
console.log('\nTargets');
for (const [target, measured, result] of targets) {
  console.log(`  ${result.replace(/\*/g, '').padEnd(7)} ${target}: ${measured}`);
}
if (vaultReport) require('./vault_report').printTargets(vaultReport.targets);
console.log(`\nWritten to ${resultsFile}`);
