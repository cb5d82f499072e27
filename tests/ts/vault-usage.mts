// Compiled (not run): the vault's ES module entry declares what it exports,
// named and as the default object.
import vaults, { openVault, Vault } from 'ombrixbridge/vault';
import type { EntrySummary, VaultOptions } from 'ombrixbridge/vault';
import { openVault as openAsync } from 'ombrixbridge/async';

const options: VaultOptions = { lockAfterMs: 0 };
const vault: Vault = openVault('personal', 'correct horse', options);
const same: typeof openVault = vaults.openVault;
const isVault: boolean = vault instanceof vaults.Vault;
const list: EntrySummary[] = vault.list();

async function main(): Promise<void> {
  const promised = await openAsync('personal', 'correct horse');
  const locked: boolean = await promised.isLocked();
  void locked;
}

// @ts-expect-error the synchronous vault answers values, not promises
const notAPromise: Promise<EntrySummary[]> = vault.list();

void [same, isVault, list, main, notAPromise];
