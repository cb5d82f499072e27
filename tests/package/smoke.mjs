// The ES module entries of the installed package, called by smoke.cjs.
import assert from 'node:assert/strict';
import bridge, { fetchEntries, generatePassword } from 'ombrixbridge';
import promised, { readData, close, extra, openVault as openAsyncVault } from 'ombrixbridge/async';
import companions, { entryHistory, changePassphrase } from 'ombrixbridge/extra';
import vaults, { openVault } from 'ombrixbridge/vault';

export async function check(name, passphrase) {
  assert.equal(bridge.fetchEntries, fetchEntries);
  assert.deepEqual(JSON.parse(fetchEntries(name, passphrase)).data, ['mail']);
  assert.match(generatePassword(12, 'ab'), /^[ab]{12}$/);
  assert.equal(await readData(name, 'wrong'), '');
  assert.equal(await promised.checkKey(name, passphrase), true);
  assert.equal(companions.entryHistory, entryHistory);
  assert.equal(JSON.parse(entryHistory(name, passphrase, 'mail')).data.length, 3);
  assert.equal(changePassphrase(name, 'wrong', 'other'), false);
  assert.equal(await extra.changePassphrase(name, 'wrong', 'other'), false);
  assert.equal(vaults.openVault, openVault);
  const vault = await openAsyncVault(name, passphrase);
  assert.equal((await vault.get('mail')).properties.username, 'ada');
  await close();
  assert.equal(await vault.isLocked(), true);
}
