'use strict';
// The section "The vault" of bench/RESULTS.md, from the output of
// bench/vault.js --out: the tables and each target read from them.
// bench/report.js puts it into the whole report; run alone,
//   node bench/vault_report.js VAULT_JSON RESULTS_MD
// it replaces that section (or adds it before the findings) in an existing
// RESULTS_MD and appends the findings of bench/findings.md again, leaving the
// rest as the last whole run wrote it.
const fs = require('node:fs');
const path = require('node:path');

const MIB = 1048576;
const READS = ['get', 'list', 'search', 'history'];
const ORDER = ['get', 'list', 'search', 'history', 'create', 'update', 'createMany', 'remove', 'rename',
  'merge (same salt)', 'merge (other passphrase)'];

function table(header, rows) {
  const lines = [`| ${header.join(' | ')} |`, `|${header.map(() => ' --- ').join('|')}|`];
  for (const row of rows) lines.push(`| ${row.join(' | ')} |`);
  return lines.join('\n');
}

const ms = (value) => (value < 1 ? value.toFixed(3) : value < 10 ? value.toFixed(2) : value.toFixed(1));
const seconds = (value) => `${(value / 1000).toFixed(value < 100000 ? 1 : 0)} s`;
const mb = (bytes) => (bytes / MIB).toFixed(bytes < MIB / 10 ? 3 : 2);
const verdict = (ok) => (ok ? 'met' : '**missed**');
const n = (count) => count.toLocaleString('en-US');
// A fraction as "1/x" when it is below 1.
const part = (ratio) => (ratio < 1 ? `1/${(1 / ratio).toFixed(ratio > 0.1 ? 1 : 0)}` : `${ratio.toFixed(2)}x`);

// The vault's time less the derivation it makes (merge under another
// passphrase derives the remote key).
const ownWork = (row) => (row.method === 'merge (other passphrase)' && row.derivationMs !== null
  ? row.vaultMs - row.derivationMs : row.vaultMs);

function vaultSection(vault) {
  const rows = vault.methods;
  const sizes = [...new Set(rows.map((row) => row.entries))].sort((a, b) => a - b);
  const rowOf = (method, entries) => rows.find((row) => row.method === method && row.entries === entries);
  const throws = (row) => `throws (${row.vaultError})`;
  const lines = [];
  lines.push('## The vault', '');
  lines.push(`Written by \`bench/vault.js\`, calling the vault through ${vault.through}, whose ` +
    'answers are parsed from the native JSON texts; load average ' +
    `${vault.loadAverage.start} at its start and ${vault.loadAverage.end} at its end on this 2-core ` +
    `machine${vault.date ? `, ${vault.date}` : ''}. Median of ${vault.repetitions} calls of each vault ` +
    `method, of the plain-JavaScript vault (\`JsVault\` in bench/js_baseline.js: the key kept in a ` +
    'Buffer, every call reads the file, opens it and JSON.parses it; a change JSON.stringifies, seals ' +
    'and replaces the file with a temporary file, fsync and rename) and of the bare work in Node on ' +
    'sodium-native (a read: read the file and open it; a change: read, open, seal and write the same ' +
    `way), run alternately, and of ${vault.commandRepetitions} calls of the command a script uses today ` +
    '(each derives its key). Databases: one ADD per entry with user name, password, address and notes, ' +
    'an UPDATE of every third entry and a second of every tenth, in the written form of the module. ' +
    'merge: the local database and a copy that each have updates of their own of 1% of the entries; ' +
    '"same salt" is the copy sealed under the vault\'s own key, "other passphrase" under a remote one ' +
    '(the vault derives its key; mergeDb is given the same copy and derives two keys). At 0 entries ' +
    'update, remove and rename find no entry and are refused by both vaults. search looks for ' +
    '"Site-00012" (10 entries match from 1,000 entries on). createMany adds 100 entries; the ' +
    'commands have no such call.', '');
  for (const entries of sizes) {
    const doc = vault.documents[entries];
    lines.push(`### ${n(entries)} entries (${mb(doc.bytes)} MB, ${n(doc.records)} log records)`, '');
    const derivation = rowOf('get', entries).derivationMs;
    if (derivation) {
      lines.push(`One key derivation, timed beside fetchEntry: ${ms(derivation)} ms (median).`, '');
    }
    const cells = [];
    for (const method of ORDER) {
      const row = rowOf(method, entries);
      if (!row) continue;
      const vaultCell = row.vaultMs === null ? throws(row) : `${ms(row.vaultMs)} ms`;
      const jsCell = row.vaultMs === null ? `${ms(row.jsMs)} ms`
        : `${ms(row.jsMs)} ms (${row.vaultOverJs.toFixed(2)})`;
      let bareCell = row.vaultMs === null ? `${ms(row.bareMs)} ms`
        : `${ms(row.bareMs)} ms (${(ownWork(row) / row.bareMs).toFixed(2)})`;
      if (row.bareMergeMs !== undefined) bareCell += `; both documents ${ms(row.bareMergeMs)} ms`;
      const commandCell = row.commandMs === null ? '' : `${row.command} ${ms(row.commandMs)} ms` +
        `${row.vaultMs === null ? '' : ` (${part(row.vaultOverCommand)})`}`;
      cells.push([method, vaultCell, jsCell, bareCell, commandCell]);
    }
    lines.push(table(['method', 'vault', 'plain-JS vault (vault / JS)',
      'bare work (vault / bare)', 'command today (vault / command)'], cells), '');
  }
  lines.push('"vault / bare" of merge under another passphrase is its time less its key derivation ' +
    '(median of those measured beside it) over the bare work; "both documents" is the bare work of a ' +
    'merge: decode and open the remote copy, then read, open, seal and write the local file. For list ' +
    'the command column is fetchEntries alone; a list with user names through the commands is below.', '');

  const list = vault.listCommand;
  if (list) {
    lines.push(`**A list with user names through the commands, ${n(list.entries)} entries**: fetchEntries ` +
      `(${ms(list.fetchEntriesMs)} ms) and one fetchEntry per entry (${ms(list.fetchEntryMs)} ms, median ` +
      `of ${list.fetchEntrySamples}): ${seconds(list.ms)} projected` +
      `${list.fullMs ? `, ${seconds(list.fullMs)} measured once in full` : ''}, against ` +
      `${ms(rowOf('list', list.entries).vaultMs)} ms for the vault's list.`, '');
  }

  const scenario = vault.scenario;
  if (scenario) {
    const steps = Object.keys(scenario.vault.steps);
    const commandSteps = scenario.commands ? scenario.commands.steps : {};
    const cells = steps.map((step) => [step, `${ms(scenario.vault.steps[step])} ms`,
      `${ms(scenario.js.steps[step])} ms`,
      commandSteps[step] !== undefined ? seconds(commandSteps[step]) : (step === 'unlock' || step === 'lock' ? 'none' : '')]);
    cells.push(['**whole session**', `**${ms(scenario.vault.totalMs)} ms**`, `**${ms(scenario.js.totalMs)} ms**`,
      scenario.commands ? `**${seconds(scenario.commands.refetchingMs)}**; ${seconds(scenario.commands.keepingListMs)} ` +
        'when the script keeps the list\'s user names and searches them itself' : '']);
    lines.push(`### A session on ${n(scenario.entries)} entries`, '');
    lines.push(`Unlock, list, 10 searches (${scenario.queries.map((query) => `"${query}"`).join(', ')}), 20 gets, ` +
      `5 updates, lock: median of ${scenario.vault.samples.length} sessions each (steps: median of each ` +
      'step\'s total). The commands\' column is projected from the medians above: the list and each search ' +
      'as fetchEntries and one fetchEntry per entry, a get as fetchEntry, an update as editEntry.', '');
    lines.push(table(['step', 'vault', 'plain-JS vault', 'the commands (projected)'], cells), '');
  }

  // ---------------------------------------------------------------- targets
  const targets = [];
  const at = (entries) => sizes.includes(entries);
  const describe = (row, value) => (row.vaultMs === null ? `${row.method} throws` : value());
  if (at(1000)) {
    const fetchEntry = rowOf('get', 1000);
    const reads = ['get', 'list', 'search'].map((method) => rowOf(method, 1000));
    targets.push(['at 1,000 entries get, list and search each at most 1/30 of fetchEntry',
      reads.map((row) => describe(row, () => `${row.method} ${ms(row.vaultMs)} ms = ${part(row.vaultMs / fetchEntry.commandMs)}`))
        .join(', ') + ` of fetchEntry's ${ms(fetchEntry.commandMs)} ms`,
      verdict(reads.every((row) => row.vaultMs !== null && row.vaultMs * 30 <= fetchEntry.commandMs))]);
    const createEntry = rowOf('create', 1000);
    const changes = ['create', 'update'].map((method) => rowOf(method, 1000));
    targets.push(['at 1,000 entries create and update each at most 1/4 of createEntry',
      changes.map((row) => describe(row, () => `${row.method} ${ms(row.vaultMs)} ms = ${part(row.vaultMs / createEntry.commandMs)}`))
        .join(', ') + ` of createEntry's ${ms(createEntry.commandMs)} ms (editEntry ${ms(rowOf('update', 1000).commandMs)} ms)`,
      verdict(changes.every((row) => row.vaultMs !== null && row.vaultMs * 4 <= createEntry.commandMs))]);
    const merge = rowOf('merge (same salt)', 1000);
    targets.push(['at 1,000 entries merge of a same-salt copy at most 1/4 of mergeDb',
      merge.vaultMs === null ? `not measured: merge throws (${merge.vaultError}); mergeDb ${ms(merge.commandMs)} ms`
        : `${ms(merge.vaultMs)} ms = ${part(merge.vaultMs / merge.commandMs)} of mergeDb's ${ms(merge.commandMs)} ms`,
      verdict(merge.vaultMs !== null && merge.vaultMs * 4 <= merge.commandMs)]);
  }
  if (at(10000)) {
    const reads = READS.map((method) => rowOf(method, 10000));
    const over = reads.filter((row) => row.vaultMs === null || row.vaultMs > 2 * row.bareMs);
    targets.push(['at 10,000 entries every read within 2x the bare read and open',
      reads.map((row) => describe(row, () => `${row.method} ${(row.vaultMs / row.bareMs).toFixed(2)}`)).join(', ') +
        ` (bare ${ms(reads[0].bareMs)} ms)`, verdict(over.length === 0)]);
    const changes = ORDER.filter((method) => !READS.includes(method)).map((method) => rowOf(method, 10000))
      .filter(Boolean);
    const overChange = changes.filter((row) => row.vaultMs === null || ownWork(row) > 1.5 * row.bareMs);
    targets.push(['at 10,000 entries every change within 1.5x the bare read, open, seal and write ' +
      '(merge under another passphrase: less its key derivation)',
      changes.map((row) => describe(row, () => `${row.method} ${(ownWork(row) / row.bareMs).toFixed(2)}`)).join(', ') +
        ` (bare ${ms(changes[0].bareMs)} ms)`, verdict(overChange.length === 0)]);
  }
  const unmeasured = (list) => [...new Set(list.map((row) => row.method))].join(', ');
  {
    const measured = rows.filter((row) => row.vaultMs !== null);
    const over = measured.filter((row) => row.vaultOverJs >= 1);
    const failed = rows.filter((row) => row.vaultMs === null);
    const worst = measured.reduce((a, b) => (b.vaultOverJs > a.vaultOverJs ? b : a));
    targets.push(['faster than the plain-JS vault on every method at every size (vault / JS below 1)',
      `worst: ${worst.method} at ${n(worst.entries)} entries ${worst.vaultOverJs.toFixed(2)}` +
        `${over.length ? `; at or over 1: ${over.map((row) => `${row.method} at ${n(row.entries)} ` +
          `${row.vaultOverJs.toFixed(2)}`).join(', ')}` : ''}` +
        `${failed.length ? `; not measured (throws): ${unmeasured(failed)} at ` +
          `${[...new Set(failed.map((row) => n(row.entries)))].join(' and ')} entries` : ''}`,
      verdict(over.length === 0 && failed.length === 0)]);
  }
  const memory = vault.memory;
  const limitKb = (row) => 64 * 1024 + 8 * row.documentBytes / 1024;
  if (memory) {
    const calls = memory.rows.filter((row) => row.method !== 'openVault');
    const measured = calls.filter((row) => !row.error);
    const over = measured.filter((row) => row.callPeakKb > limitKb(row));
    const failed = calls.filter((row) => row.error);
    const worst = measured.reduce((a, b) => (b.callPeakKb > a.callPeakKb ? b : a));
    targets.push([`peak memory of each vault call at ${n(calls[0].entries)} entries under 64 MiB + 8 x the ` +
      `document size (${mb(calls[0].documentBytes)} MB: ${(limitKb(calls[0]) / 1024).toFixed(0)} MiB)`,
      `worst: ${worst.method} +${(worst.callPeakKb / 1024).toFixed(1)} MiB` +
        `${over.length ? `; over: ${over.map((row) => row.method).join(', ')}` : ''}` +
        `${failed.length ? `; not measured (throws): ${unmeasured(failed)}` : ''}`,
      verdict(over.length === 0 && failed.length === 0)]);
  }
  lines.push('### Targets of the vault', '');
  lines.push(table(['target', 'measured', 'result'], targets), '');

  if (memory) {
    lines.push(`### Peak resident memory at ${n(memory.rows[0].entries)} entries`, '');
    lines.push('Each call in a child process of its own that opened the vault first (openVault: from before ' +
      'the opening, so its key derivation is in it); the peak (VmHWM) is reset just before the call and ' +
      'read after it; "call" is the rise over the resident set before it. Node with the vault module ' +
      `alone: ${(memory.nodeBaselineKb / 1024).toFixed(1)} MiB.`, '');
    lines.push(table(['method', 'peak', 'call', 'limit'], memory.rows.map((row) => [row.method,
      `${(row.peakKb / 1024).toFixed(1)} MiB`,
      row.error ? `throws (${row.error})` : `+${(row.callPeakKb / 1024).toFixed(1)} MiB`,
      `${(limitKb(row) / 1024).toFixed(0)} MiB`])), '');
  }
  return { lines, targets };
}

// Replaces the section in an existing report and appends the findings anew.
function updateResults(vaultFile, resultsFile) {
  const vault = JSON.parse(fs.readFileSync(vaultFile, 'utf8'));
  const { lines, targets } = vaultSection(vault);
  const text = fs.readFileSync(resultsFile, 'utf8');
  const findingsAt = text.indexOf('\n## Findings');
  let head = findingsAt >= 0 ? text.slice(0, findingsAt + 1) : text;
  const sectionAt = head.indexOf('\n## The vault\n');
  if (sectionAt >= 0) {
    const next = head.indexOf('\n## ', sectionAt + 1);
    head = head.slice(0, sectionAt + 1) + (next >= 0 ? head.slice(next + 1) : '');
  }
  const findings = path.join(__dirname, 'findings.md');
  const tail = fs.existsSync(findings) ? `${fs.readFileSync(findings, 'utf8').trim()}\n\n` : '';
  fs.writeFileSync(resultsFile, `${head}${lines.join('\n')}\n${tail}`);
  printTargets(targets);
  console.log(`\nWritten to ${resultsFile}`);
}

function printTargets(targets) {
  console.log('\nTargets of the vault');
  for (const [target, measured, result] of targets) {
    console.log(`  ${result.replace(/\*/g, '').padEnd(7)} ${target}: ${measured}`);
  }
}

if (require.main === module) {
  const [vaultFile, resultsFile] = process.argv.slice(2);
  updateResults(vaultFile, resultsFile);
} else {
  module.exports = { vaultSection, printTargets };
}
