// The ES module entries of the installed package, called by smoke.cjs.
import assert from 'node:assert/strict';
import bridge, { fetchEntries, generatePassword } from 'ombrixbridge';
import promised, { readData, close } from 'ombrixbridge/async';

export async function check(name, passphrase) {
  assert.equal(bridge.fetchEntries, fetchEntries);
  assert.deepEqual(JSON.parse(fetchEntries(name, passphrase)).data, ['mail']);
  assert.match(generatePassword(12, 'ab'), /^[ab]{12}$/);
  assert.equal(await readData(name, 'wrong'), '');
  assert.equal(await promised.checkKey(name, passphrase), true);
  await close();
}
