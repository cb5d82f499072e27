// Compiled (not run): the promise API's declarations must describe how
// scripts really use it.
import * as asyncBridge from 'ombrixbridge/async';
import { createClient } from 'ombrixbridge/async';
import type {
  AsyncBridge, AsyncBridgeError, FetchEntriesReply, MergeReply, OmbrixError, OmbrixErrorCode,
} from 'ombrixbridge/async';

async function main(): Promise<void> {
  const name = 'vault';
  const passphrase = 'correct horse';
  const created: boolean = await asyncBridge.createDB(name, passphrase);
  const ok: boolean = await asyncBridge.checkKey(name, passphrase);
  await asyncBridge.createEntry(name, passphrase, JSON.stringify({ entry_name: 'mail' }));

  const list = JSON.parse(await asyncBridge.fetchEntries(name, passphrase)) as FetchEntriesReply;
  if (list.status === 'success') {
    const names: string[] = list.data;
    void names;
  }

  const client: AsyncBridge = createClient({ modulePath: './build/Release/ombrixbridge.node',
    extraModulePath: './build/Release/extra/ombrixbridge_extra.node', onWorker: (worker) => worker.threadId });
  const [salt, content] = await Promise.all([client.fetchSalt(name), client.fetchEncrypted(name)]);
  const history: string = await client.extra.entryHistory(name, passphrase, 'mail');
  void history;
  const merge = JSON.parse(await client.mergeDb(name, passphrase, passphrase, salt, content)) as MergeReply;
  if (merge.status === 'error') {
    const conflict: true = merge.passphrase_conflict;
    void conflict;
  }
  try {
    const password: string = await client.generatePassword(20, 'abcdef');
    void password;
  } catch (error) {
    if ((error as AsyncBridgeError).code === 'ERR_OMBRIX_CLOSED') return;
    const code: OmbrixErrorCode = (error as OmbrixError).code;
    if (code === 'ERR_OMBRIX_SIZE') return;
    throw error;
  } finally {
    await client.close();
  }
  const done: Promise<void> = asyncBridge.close();
  void [created, ok, done];
}

void main;
