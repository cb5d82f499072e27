// Compiled (not run) by the test command: the vault's declarations must
// describe how scripts really use it, synchronously and through the promise API.
import { openVault, Vault } from 'ombrixbridge/vault';
import type {
  EntrySummary, HistoryRecord, MergeResult, NewEntry, VaultEntry, VaultError, VaultErrorCode, VaultOptions,
} from 'ombrixbridge/vault';
import { createClient } from 'ombrixbridge/async';
import type { AsyncVault } from 'ombrixbridge/async';

const options: VaultOptions = { lockAfterMs: 60000, create: true, secretProperties: ['password', 'pin'] };
const vault: Vault = openVault('personal', 'correct horse', options);
const fromBytes: Vault = openVault('personal', new TextEncoder().encode('correct horse'));
const plain: Vault = openVault('personal', Buffer.from('correct horse'), { lockAfterMs: 0 });

const name: string = vault.name;
const locked: boolean = vault.locked;
const summaries: EntrySummary[] = vault.list();
for (const summary of vault.search('mail')) {
  const secretNames: string[] = summary.secrets;
  const user: string | undefined = summary.properties['username'];
  void secretNames; void user;
}
const entry: VaultEntry | null = vault.get('mail');
if (entry !== null) {
  const edited: string = entry.edited;
  const password: string | undefined = entry.properties['password'];
  void edited; void password;
}
const created: VaultEntry = vault.create('bank', { username: 'ada', url: 'https://bank.example' });
const updated: VaultEntry = vault.update('bank', { username: 'bob' });
const entries: NewEntry[] = [{ name: 'a', properties: {} }, { name: 'b', properties: { tags: 'x' } }];
const count: number = vault.createMany(entries);
const renamed: VaultEntry = vault.rename('bank', 'savings');
const records: HistoryRecord[] = vault.history('savings');
const removed: void = vault.remove('savings');
const merged: MergeResult = vault.merge('salt', 'content');
const pushPending: boolean = vault.merge('salt', 'content', 'remote passphrase').pushPending;
vault.merge('salt', 'content', new Uint8Array(4));
vault.changePassphrase('correct horse', new TextEncoder().encode('new'));
vault.lock();

try {
  vault.list();
} catch (error) {
  const code: VaultErrorCode = (error as VaultError).code;
  if (code === 'ERR_OMBRIX_LOCKED') openVault(name, 'ask again');
}

// @ts-expect-error a Vault comes only from openVault
const made = new Vault();
// @ts-expect-error locked is read-only
vault.locked = true;
// @ts-expect-error property values are strings
vault.create('x', { pin: 1234 });
// @ts-expect-error the option is a number of milliseconds
openVault('personal', 'p', { lockAfterMs: '5 minutes' });
// @ts-expect-error a passphrase is text or bytes
openVault('personal', 42);

async function promised(): Promise<void> {
  const client = createClient({ vaultModulePath: './build/Release/vault/ombrixbridge_vault.node' });
  const opened: AsyncVault = await client.openVault('personal', 'correct horse', { lockAfterMs: 1000 });
  const isLocked: boolean = await opened.isLocked();
  const list: EntrySummary[] = await opened.list();
  const one: VaultEntry | null = await opened.get('mail');
  const many: number = await opened.createMany(entries);
  const result: MergeResult = await opened.merge('salt', 'content', null);
  await opened.changePassphrase('a', 'b');
  await opened.lock();
  // @ts-expect-error the promise API's vault has isLocked() instead of locked
  void opened.locked;
  await client.close();
  void [isLocked, list, one, many, result];
}

void [fromBytes, plain, locked, summaries, created, updated, count, renamed, records, removed, merged,
  pushPending, made, promised];
