'use strict';
// RFC 4648 Base32, written here so that the one-time-code secrets the tests
// store do not come from the code under test. Padded with '=' unless
// { padding: false }.
function base32(bytes, { padding = true } = {}) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const byte of bytes) bits += byte.toString(2).padStart(8, '0');
  let out = '';
  for (let i = 0; i < bits.length; i += 5) out += alphabet[parseInt(bits.slice(i, i + 5).padEnd(5, '0'), 2)];
  return padding ? out.padEnd(Math.ceil(out.length / 8) * 8, '=') : out;
}

module.exports = { base32 };
