'use strict';
// What a vault offers beside its entries: one-time codes computed from an
// entry's totp property (the published vectors, every URI parameter, codes
// compared with Debian's oathtool), the health report of its passwords
// (zxcvbn's scores, reuse, age) and passphrases of words (counts, options,
// uniformity), through the vault and the promise API.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const { loadVault, vaultModulePath, uniqueName, coded } = require('./helpers');
const { base32 } = require('../support/base32');
const { createClient } = require('ombrixbridge/async');

const { openVault, generatePassphrase } = loadVault();
const PASS = 'correct horse';
const WORD_LIST = '/usr/lib/python3/dist-packages/diceware/wordlists/wordlist_en_eff.txt';
const WORDS = fs.readFileSync(WORD_LIST, 'utf8').trim().split('\n').map((line) => line.split('\t')[1]);
const WORD_SET = new Set(WORDS);
const LOG2_WORDS = Math.log2(7776);

const invalidArgType = { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' };
const outOfRange = { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' };

function newVault(entries = {}) {
  const vault = openVault(uniqueName('extras'), PASS, { create: true, lockAfterMs: 0 });
  if (Object.keys(entries).length > 0) {
    vault.createMany(Object.entries(entries).map(([name, properties]) => ({ name, properties })));
  }
  return vault;
}

// The seeds of the published TOTP vectors, one per algorithm.
const SEEDS = {
  SHA1: Buffer.from('12345678901234567890'),
  SHA256: Buffer.from('12345678901234567890123456789012'),
  SHA512: Buffer.from('1234567890123456789012345678901234567890123456789012345678901234'),
};
const TOTP_VECTORS = [
  [59, '94287082', '46119246', '90693936'],
  [1111111109, '07081804', '68084774', '25091201'],
  [1111111111, '14050471', '67062674', '99943326'],
  [1234567890, '89005924', '91819424', '93441116'],
  [2000000000, '69279037', '90698825', '38618901'],
  [20000000000, '65353130', '77737706', '47863826'],
];

test('totp: every row of the TOTP vectors through an entry URI of each algorithm', () => {
  const vault = newVault(Object.fromEntries(Object.entries(SEEDS).map(([algorithm, seed]) =>
    [algorithm, { totp: `otpauth://totp/Example:alice?secret=${base32(seed)}&algorithm=${algorithm}&digits=8` }])));
  try {
    for (const [seconds, ...codes] of TOTP_VECTORS) {
      ['SHA1', 'SHA256', 'SHA512'].forEach((algorithm, i) => {
        const result = vault.totp(algorithm, { at: seconds * 1000 });
        assert.deepEqual(result, { code: codes[i], period: 30, expiresInMs: 30000 - (seconds % 30) * 1000 },
          `${algorithm} at ${seconds}`);
      });
    }
  } finally {
    vault.lock();
  }
});

test('totp: the HOTP vectors as the codes of consecutive periods of a bare secret', () => {
  const expected = ['755224', '287082', '359152', '969429', '338314', '254676', '287922', '162583',
    '399871', '520489'];
  const vault = newVault({ bare: { totp: base32(SEEDS.SHA1) }, spaced: { totp: 'gezd gnbv gy3t qojq gezd gnbv gy3t qojq' } });
  try {
    expected.forEach((code, counter) => {
      for (const offset of [0, 29999]) {
        const at = counter * 30000 + offset;
        assert.deepEqual(vault.totp('bare', { at }), { code, period: 30, expiresInMs: 30000 - offset });
        assert.equal(vault.totp('spaced', { at }).code, code);
      }
    });
  } finally {
    vault.lock();
  }
});

test('totp: each URI parameter, and codes equal to those of oathtool', () => {
  const key = crypto.randomBytes(20);
  const secret = base32(key).replace(/=+$/, '');
  const cases = [
    { uri: `otpauth://totp/a?secret=${secret}`, algorithm: 'SHA1', digits: 6, period: 30 },
    { uri: `otpauth://totp/ACME%20Co:ada%40example.com?secret=${secret}&issuer=ACME%20Co`, algorithm: 'SHA1', digits: 6, period: 30 },
    { uri: `otpauth://totp/a?secret=${secret}&algorithm=SHA256`, algorithm: 'SHA256', digits: 6, period: 30 },
    { uri: `otpauth://totp/a?secret=${secret}&algorithm=sha512`, algorithm: 'SHA512', digits: 6, period: 30 },
    { uri: `otpauth://totp/a?secret=${secret}&digits=7`, algorithm: 'SHA1', digits: 7, period: 30 },
    { uri: `otpauth://totp/a?secret=${secret}&digits=8`, algorithm: 'SHA1', digits: 8, period: 30 },
    { uri: `otpauth://totp/a?secret=${secret}&period=60`, algorithm: 'SHA1', digits: 6, period: 60 },
    { uri: `OTPAUTH://TOTP/a?period=45&digits=8&algorithm=SHA512&secret=${secret.toLowerCase()}`, algorithm: 'SHA512', digits: 8, period: 45 },
    { uri: secret, algorithm: 'SHA1', digits: 6, period: 30 },
  ];
  const vault = newVault(Object.fromEntries(cases.map(({ uri }, i) => [`site-${i}`, { totp: uri, username: 'ada' }])));
  try {
    const times = [0, 59999, 1111111109000, Date.now(), ...Array.from({ length: 4 }, () => crypto.randomInt(2 ** 47))];
    cases.forEach(({ uri, algorithm, digits, period }, i) => {
      for (const at of times) {
        const result = vault.totp(`site-${i}`, { at });
        const seconds = Math.floor(at / 1000);
        const expected = execFileSync('oathtool', [`--totp=${algorithm}`, `--digits=${digits}`,
          `--time-step-size=${period}s`, `--now=@${seconds}`, key.toString('hex')], { encoding: 'utf8' }).trim();
        assert.deepEqual(result, { code: expected, period, expiresInMs: period * 1000 - (at % (period * 1000)) },
          `${uri} at ${at}`);
      }
    });
  } finally {
    vault.lock();
  }
});

test('totp: the time is taken when the call runs unless options.at gives it', () => {
  const vault = newVault({ mail: { totp: base32(SEEDS.SHA1) } });
  try {
    for (;;) {
      const before = Date.now();
      const result = vault.totp('mail');
      const after = Date.now();
      // A period boundary in between makes the comparison ambiguous: again.
      if (Math.floor(before / 30000) !== Math.floor(after / 30000)) continue;
      assert.equal(result.code, vault.totp('mail', { at: before }).code);
      assert.ok(result.expiresInMs <= 30000 - (before % 30000) && result.expiresInMs >= 30000 - (after % 30000),
        JSON.stringify(result));
      break;
    }
    assert.equal(vault.totp('mail', { at: 59999.9 }).code, vault.totp('mail', { at: 59999 }).code);
    assert.equal(vault.totp('mail', {}).period, 30);
  } finally {
    vault.lock();
  }
});

test('totp refusals: no entry, no totp property, a secret or URI that cannot be read, wrong arguments', () => {
  const malformed = ['', 'not base32!', 'GEZD1', 'M', 'otpauth://hotp/a?secret=GEZDGNBV&counter=0',
    'otpauth://totp/a?issuer=x', 'otpauth://totp/a?secret=GEZDGNBV&digits=5', 'otpauth://totp/a?secret=GEZDGNBV&digits=10',
    'otpauth://totp/a?secret=GEZDGNBV&period=0', 'otpauth://totp/a?secret=GEZDGNBV&algorithm=MD5',
    'otpauth://totp/a?secret=GEZDGNBV&secret=GEZDGNBV', 'https://example.com/?secret=GEZDGNBV'];
  const vault = newVault({
    plain: { username: 'ada', password: 'pw' },
    ...Object.fromEntries(malformed.map((totp, i) => [`bad-${i}`, { totp }])),
  });
  try {
    assert.throws(() => vault.totp('missing'), coded('ERR_OMBRIX_NO_ENTRY'));
    assert.throws(() => vault.totp('plain'), coded('ERR_OMBRIX_NO_TOTP'));
    malformed.forEach((totp, i) => {
      assert.throws(() => vault.totp(`bad-${i}`, { at: 0 }), coded('ERR_OMBRIX_INVALID_TOTP'), totp);
    });
    // The refusal says what is wrong without the secret.
    assert.throws(() => vault.totp('bad-1'), (error) => !error.message.includes('not base32!'));
    for (const args of [[], [7], [null], ['plain', 5], ['plain', { at: '0' }], ['plain', []]]) {
      assert.throws(() => vault.totp(...args), invalidArgType, JSON.stringify(args));
    }
    for (const at of [-1, NaN, Infinity, 2 ** 60]) {
      assert.throws(() => vault.totp('plain', { at }), outOfRange, String(at));
    }
  } finally {
    vault.lock();
  }
  assert.throws(() => vault.totp('plain'), coded('ERR_OMBRIX_LOCKED'));
  assert.throws(() => vault.audit(), coded('ERR_OMBRIX_LOCKED'));
});

// Scores as zxcvbn's C library gives them (its estimates differ from the
// JavaScript original's).
const FIXTURE = {
  'bank': { username: 'ada', password: 'hunter2', url: 'https://bank.example' },
  'Forum': { username: 'ada', password: 'password' },
  'mail': { username: 'ada', password: 'hunter2' },
  'news': { password: 'x7#Kq!9vLm@2Zp$Wd8&R' },
  'notes only': { notes: 'no password here' },
  'empty': { username: 'ada', password: '' },
  'shop': { username: 'ada', password: 'hunter2' },
  'social': { username: 'ada', password: 'fishbowl42' },
  'work': { username: 'ada.lovelace', password: 'x7#Kq!9vLm@2Zp$Wd8&R' },
  'ΣΦ': { password: 'Summer!2019x' },
};

test('audit: zxcvbn\'s scores, the groups of reused passwords and the age of each entry with a password', () => {
  const vault = newVault(FIXTURE);
  try {
    const now = Date.now();
    const rows = vault.audit();
    assert.deepEqual(rows.map((row) => row.name), ['Forum', 'bank', 'mail', 'news', 'shop', 'social', 'work', 'ΣΦ']);
    const byName = Object.fromEntries(rows.map((row) => [row.name, row]));
    const scores = Object.fromEntries(rows.map((row) => [row.name, row.strength.score]));
    assert.deepEqual(scores, { Forum: 0, bank: 1, mail: 1, news: 4, shop: 1, social: 2, work: 4, 'ΣΦ': 3 });
    for (const row of rows) {
      assert.deepEqual(Object.keys(row), ['name', 'strength', 'reusedWith', 'ageDays']);
      assert.deepEqual(Object.keys(row.strength), ['score', 'guessesLog10']);
      assert.equal(row.ageDays, 0);
    }
    // Scores follow zxcvbn's thresholds on the guesses.
    for (const { strength: { score, guessesLog10 } } of rows) {
      assert.equal(score, [3, 6, 8, 10].filter((bound) => guessesLog10 >= bound).length);
    }
    assert.ok(byName.Forum.strength.guessesLog10 < 1);
    assert.ok(byName.news.strength.guessesLog10 > 30);
    assert.deepEqual(Object.fromEntries(rows.map((row) => [row.name, row.reusedWith])), {
      Forum: [], bank: ['mail', 'shop'], mail: ['bank', 'shop'], news: ['work'], shop: ['bank', 'mail'],
      social: [], work: ['news'], 'ΣΦ': [],
    });
    // No password crosses.
    const text = JSON.stringify(rows);
    for (const { password } of Object.values(FIXTURE)) if (password) assert.ok(!text.includes(password), password);

    // Ages in whole days from the entry's last change, to options.at.
    const day = 86400000;
    const aged = vault.audit({ at: now + 10 * day + 1000 });
    assert.deepEqual(aged.map((row) => row.ageDays), rows.map(() => 10));
    vault.update('mail', { username: 'ada', password: 'a new and much longer passphrase of mine' });
    const later = vault.audit({ at: now + 10 * day + 1000 });
    const mail = later.find((row) => row.name === 'mail');
    assert.deepEqual(mail.reusedWith, []);
    assert.ok(mail.ageDays === 9 || mail.ageDays === 10);
    assert.deepEqual(later.find((row) => row.name === 'bank').reusedWith, ['shop']);
    // A change stamped after `at` is 0 days old.
    assert.deepEqual(vault.audit({ at: 0 }).map((row) => row.ageDays), rows.map(() => 0));
  } finally {
    vault.lock();
  }
});

test('audit: the entry\'s name and user name weaken a password made of them; an empty vault has no rows', () => {
  const vault = newVault({
    'lovelace': { username: 'adaaugusta', password: 'adaaugusta1815' },
    'other': { username: 'someone', password: 'adaaugusta1815' },
  });
  try {
    const [own, other] = vault.audit();
    assert.ok(own.strength.guessesLog10 < other.strength.guessesLog10, JSON.stringify([own, other]));
  } finally {
    vault.lock();
  }
  const empty = newVault();
  try {
    assert.deepEqual(empty.audit(), []);
    for (const options of [5, 'x', { at: -1 }, { at: 'now' }]) {
      assert.throws(() => empty.audit(options), typeof options === 'object' && typeof options.at === 'number'
        ? outOfRange : invalidArgType);
    }
  } finally {
    empty.lock();
  }
});

// Whether `text` is `count` words of the list joined by `separator`, also
// where words themselves hold the separator (a few hold a hyphen).
function splitsInto(text, count, separator, wordOf = (part) => part) {
  const memo = new Map();
  const from = (start, left) => {
    const key = `${start}:${left}`;
    if (memo.has(key)) return memo.get(key);
    let found = false;
    for (let end = start + 1; end <= text.length && !found; end += 1) {
      if (!WORD_SET.has(wordOf(text.slice(start, end)))) continue;
      if (left === 1) found = end === text.length;
      else if (text.startsWith(separator, end)) found = from(end + separator.length, left - 1);
    }
    memo.set(key, found);
    return found;
  };
  return from(0, count);
}

test('generatePassphrase: words of the list, the separator, capitals, one number, and the bits of the words', () => {
  assert.equal(WORDS.length, 7776);
  for (const words of [1, 2, 6, 13, 1000]) {
    for (const options of [undefined, {}, { separator: ' ' }, { separator: '' }, { separator: ' · ' },
      { separator: '_', capitalize: true }, { separator: '.', includeNumber: true },
      { capitalize: true, includeNumber: true }]) {
      const { passphrase, bits } = generatePassphrase(words, options);
      assert.equal(bits, words * LOG2_WORDS);
      const { separator = '-', capitalize = false, includeNumber = false } = options ?? {};
      const plain = includeNumber ? passphrase.replace(/[0-9]/, '') : passphrase;
      if (includeNumber) assert.equal(passphrase.match(/[0-9]/g)?.length, 1, passphrase);
      else assert.doesNotMatch(passphrase, /[0-9]/);
      const wordOf = capitalize
        ? (part) => (/^[A-Z]/.test(part) ? part[0].toLowerCase() + part.slice(1) : '')
        : (part) => part;
      if (words <= 13 || separator === ' ') {
        assert.ok(splitsInto(plain, words, separator, wordOf), `${passphrase} ${JSON.stringify(options)}`);
      }
      if (separator === ' ') assert.equal(plain.split(' ').length, words);
    }
  }
  assert.ok(Math.abs(generatePassphrase(6).bits - 77.55) < 0.01);
});

test('generatePassphrase refusals: a word count that is not an integer from 1 to 1000, options of the wrong type', () => {
  for (const words of [0, -1, 1001, 1.5, NaN, Infinity]) {
    assert.throws(() => generatePassphrase(words), outOfRange, String(words));
  }
  for (const args of [[], ['6'], [null], [6, 'x'], [6, { separator: 1 }], [6, { capitalize: 'yes' }],
    [6, { includeNumber: 1 }], [6, []]]) {
    assert.throws(() => generatePassphrase(...args), invalidArgType, JSON.stringify(args));
  }
});

// The upper and lower bounds of a chi-square statistic of `degrees` degrees
// of freedom that a uniform draw passes but once in a million times (each
// tail), by the Wilson-Hilferty approximation.
function chiSquareBounds(degrees) {
  const z = 4.753;  // the standard normal quantile of 1 - 10^-6
  const scale = 2 / (9 * degrees);
  const at = (sign) => degrees * (1 - scale + sign * z * Math.sqrt(scale)) ** 3;
  return [at(-1), at(1)];
}

function chiSquare(counts, draws) {
  const expected = draws / counts.length;
  return counts.reduce((sum, count) => sum + (count - expected) ** 2 / expected, 0);
}

test('generatePassphrase draws every word, the number and its place uniformly (chi-square)', () => {
  const index = new Map(WORDS.map((word, i) => [word, i]));
  const counts = new Array(WORDS.length).fill(0);
  const calls = 400;
  for (let call = 0; call < calls; call += 1) {
    for (const word of generatePassphrase(1000, { separator: ' ' }).passphrase.split(' ')) counts[index.get(word)] += 1;
  }
  const [low, high] = chiSquareBounds(WORDS.length - 1);
  const statistic = chiSquare(counts, calls * 1000);
  assert.ok(statistic > low && statistic < high, `chi-square ${statistic} outside (${low}, ${high})`);

  const digits = new Array(10).fill(0);
  const places = new Array(5).fill(0);
  const draws = 20000;
  for (let call = 0; call < draws; call += 1) {
    const words = generatePassphrase(5, { separator: ' ', includeNumber: true }).passphrase.split(' ');
    const place = words.findIndex((word) => /[0-9]$/.test(word));
    places[place] += 1;
    digits[Number(words[place].at(-1))] += 1;
  }
  for (const [name, bins] of [['digits', digits], ['places', places]]) {
    const [lower, upper] = chiSquareBounds(bins.length - 1);
    const value = chiSquare(bins, draws);
    assert.ok(value > lower && value < upper, `${name}: chi-square ${value} outside (${lower}, ${upper}): ${bins}`);
  }
});

test('the promise API: totp and audit of a vault in the worker, generatePassphrase, the same refusals', async () => {
  const client = createClient(vaultModulePath === null ? {} : { vaultModulePath });
  const name = uniqueName('extras-async');
  try {
    const vault = await client.openVault(name, PASS, { create: true });
    await vault.createMany(Object.entries(FIXTURE).map(([entry, properties]) => ({ name: entry, properties })));
    await vault.create('otp', { totp: base32(SEEDS.SHA1) });
    assert.deepEqual(await vault.totp('otp', { at: 59000 }), { code: '287082', period: 30, expiresInMs: 1000 });
    const code = await vault.totp('otp');
    assert.match(code.code, /^[0-9]{6}$/);
    await assert.rejects(vault.totp('mail'), coded('ERR_OMBRIX_NO_TOTP'));
    await assert.rejects(vault.totp('nothing'), coded('ERR_OMBRIX_NO_ENTRY'));
    await assert.rejects(vault.totp(5), invalidArgType);
    await assert.rejects(vault.audit({ at: -5 }), outOfRange);

    const synced = openVault(name, PASS);
    try {
      const at = Date.now();
      assert.deepEqual(await vault.audit({ at }), synced.audit({ at }));
    } finally {
      synced.lock();
    }

    const { passphrase, bits } = await client.generatePassphrase(6, { separator: ' ', capitalize: true });
    assert.equal(bits, 6 * LOG2_WORDS);
    assert.equal(passphrase.split(' ').length, 6);
    await assert.rejects(client.generatePassphrase(0), outOfRange);
    await assert.rejects(client.generatePassphrase('6'), invalidArgType);
    await vault.lock();
    await assert.rejects(vault.totp('otp'), coded('ERR_OMBRIX_LOCKED'));
  } finally {
    await client.close();
  }
});
