'use strict';
// Times a vault's one-time codes and audit on a database of 1,000 entries,
// beside list and get on the same vault, and checks the audit's target: at
// most twice a list plus zxcvbn's own work. zxcvbn's own work is timed
// apart, on the same passwords and user inputs, by calling Debian's
// libzxcvbn (the library the module carries) from Python through ctypes.
// generatePassphrase is timed too.
//
// Run it in a private, empty data directory:
//   ./scripts/steps/isolated.sh node bench/vault_extras.js [--entries N]
//     [--repetitions N] [--append FILE]
// --append adds the table to FILE (bench/RESULTS.md) under its own heading.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { assertIsolated } = require('../tests/support/isolation');
const { seededRandom } = require('../tests/support/seeded-random');

assertIsolated('bench/vault_extras.js');
const { openVault, generatePassphrase } = require(path.join(__dirname, '..', 'lib', 'vault.js'));

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : process.argv[at + 1];
}
const ENTRIES = Number(option('--entries', 1000));
const REPETITIONS = Number(option('--repetitions', 15));
const APPEND = option('--append', null);

const random = seededRandom(21);
const pick = (text, count) => Array.from({ length: count }, () => text[Math.floor(random() * text.length)]).join('');
const BASE32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const PRINTABLE = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&*+-=?@^_';
const WEAK = ['password', '123456', 'qwerty', 'letmein', 'dragon', 'monkey2019', 'iloveyou', 'summer2019'];

// Entries as a user's vault holds them: a user name, a URL, a password (one
// in ten weak, one in ten shared with other entries, the rest random of 12
// to 24 characters) and, for every other entry, a one-time-code secret.
function entries(count) {
  const shared = Array.from({ length: Math.max(1, Math.floor(count / 50)) }, () => pick(PRINTABLE, 14));
  return Array.from({ length: count }, (_, i) => {
    const name = `site-${String(i).padStart(5, '0')}`;
    const kind = i % 10;
    const password = kind === 0 ? WEAK[i % WEAK.length]
      : kind === 1 ? shared[i % shared.length] : pick(PRINTABLE, 12 + Math.floor(random() * 13));
    const properties = { username: `user${i}@example.com`, url: `https://${name}.example`, password };
    if (i % 2 === 0) {
      properties.totp = i % 4 === 0 ? pick(BASE32, 32)
        : `otpauth://totp/Example:${name}?secret=${pick(BASE32, 32)}&algorithm=SHA256&digits=8&issuer=Example`;
    }
    return { name, properties };
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Milliseconds of each of `runs` calls of `work`, after two unmeasured ones.
function time(work, runs = REPETITIONS) {
  work();
  work();
  const samples = [];
  for (let i = 0; i < runs; i += 1) {
    const start = process.hrtime.bigint();
    work();
    samples.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return { median: median(samples), min: Math.min(...samples), max: Math.max(...samples) };
}

// zxcvbn's own work on the passwords with their user inputs (the entry's
// name and user name, as the audit passes them): the median of `runs`
// passes over all of them, in milliseconds.
function zxcvbnTime(list, runs) {
  const script = `
import ctypes, json, sys, time
lib = ctypes.CDLL('libzxcvbn.so.0')
lib.ZxcvbnMatch.restype = ctypes.c_double
lib.ZxcvbnMatch.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_void_p]
items = []
for name, user, password in json.load(sys.stdin):
    words = (ctypes.c_char_p * 3)(name.encode(), user.encode(), None)
    items.append((password.encode(), words))
samples = []
for run in range(${runs} + 2):
    start = time.perf_counter()
    for password, words in items:
        lib.ZxcvbnMatch(password, words, None)
    samples.append((time.perf_counter() - start) * 1000)
samples = sorted(samples[2:])
print(samples[len(samples) // 2])
`;
  const input = JSON.stringify(list.map(({ name, properties }) => [name, properties.username, properties.password]));
  return Number(execFileSync('python3', ['-c', script], { input, encoding: 'utf8' }).trim());
}

const made = entries(ENTRIES);
const vault = openVault(`bench-extras-${process.pid}`, 'correct horse battery staple', { create: true, lockAfterMs: 0 });
vault.createMany(made);
const middle = made[Math.floor(made.length / 2)].name;
const results = {
  list: time(() => vault.list()),
  get: time(() => vault.get(middle)),
  totp: time(() => vault.totp(middle)),
  audit: time(() => vault.audit()),
  generatePassphrase: time(() => generatePassphrase(6), REPETITIONS * 20),
};
vault.lock();
const zxcvbn = zxcvbnTime(made, REPETITIONS);
const bound = 2 * results.list.median + zxcvbn;

const format = (ms) => `${ms < 1 ? ms.toFixed(3) : ms.toFixed(2)} ms`;
const lines = [
  `Median of ${REPETITIONS} calls (min to max in brackets) on one vault of ${ENTRIES.toLocaleString('en-US')} entries ` +
  '(user name, URL, a password: one in ten weak, one in ten shared; every other entry a one-time-code ' +
  'secret, half of them URIs of SHA-256 and 8 digits), each call reading and opening the file with the ' +
  `held key. ${os.cpus().length} cores, ${os.cpus()[0].model}, Node.js ${process.version}, ` +
  `load average ${os.loadavg()[0].toFixed(2)} at the end.`,
  '',
  '| call | median | range |',
  '| --- | --- | --- |',
  ...Object.entries(results).map(([call, { median: value, min, max }]) =>
    `| ${call === 'generatePassphrase' ? 'generatePassphrase(6)' : `vault.${call}()`} | ${format(value)} | ${format(min)} to ${format(max)} |`),
  `| zxcvbn alone on the ${ENTRIES.toLocaleString('en-US')} passwords (Python ctypes, Debian's libzxcvbn) | ${format(zxcvbn)} | |`,
  '',
  `Target of the audit: at most twice a list plus zxcvbn's own work, ${format(bound)}: ` +
  `${results.audit.median <= bound ? 'met' : 'missed'} (${format(results.audit.median)}).`,
];
const table = lines.join('\n');
process.stdout.write(`${table}\n`);
if (APPEND) {
  fs.appendFileSync(APPEND, `\n## One-time codes and the audit (bench/vault_extras.js)\n\n${table}\n`);
}
