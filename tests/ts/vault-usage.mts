// Compiled (not run): the vault's ES module entry declares what it exports,
// named and as the default object.
import vaults, { generatePassphrase, openVault, Vault } from 'ombrixbridge/vault';
import type { EntrySummary, VaultOptions } from 'ombrixbridge/vault';
import { generatePassphrase as generateAsync, openVault as openAsync } from 'ombrixbridge/async';

const options: VaultOptions = { lockAfterMs: 0 };
const vault: Vault = openVault('personal', 'correct horse', options);
const same: typeof openVault = vaults.openVault;
const isVault: boolean = vault instanceof vaults.Vault;
const list: EntrySummary[] = vault.list();
const words: string = generatePassphrase(6).passphrase;
const sameGenerator: typeof generatePassphrase = vaults.generatePassphrase;

async function main(): Promise<void> {
  const promised = await openAsync('personal', 'correct horse');
  const locked: boolean = await promised.isLocked();
  const bits: number = (await generateAsync(6)).bits;
  void locked; void bits;
}

// @ts-expect-error the synchronous vault answers values, not promises
const notAPromise: Promise<EntrySummary[]> = vault.list();

void [same, isVault, list, words, sameGenerator, main, notAPromise];
