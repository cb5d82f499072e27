// Compiled (not run): the declarations of the ES module entries match what
// they export, named commands and a default object on both paths. The
// package resolves through its own exports map (its "import" conditions).
import bridge, { createDB, fetchEntries } from 'ombrixbridge';
import type { FetchEntriesReply } from 'ombrixbridge';
import asyncBridge, { createClient, readData } from 'ombrixbridge/async';
import type { AsyncBridge } from 'ombrixbridge/async';
import companions, { entryHistory } from 'ombrixbridge/extra';

const created: boolean = createDB('vault', 'correct horse');
const sameCommand: typeof createDB = bridge.createDB;
const list = JSON.parse(fetchEntries('vault', 'correct horse')) as FetchEntriesReply;
const viaDefault: string = bridge.fetchEntries('vault', 'correct horse');
const sameHistory: typeof entryHistory = companions.entryHistory;

async function main(): Promise<void> {
  const content: string = await readData('vault', 'correct horse');
  const exists: boolean = await asyncBridge.databaseExists('vault');
  const client: AsyncBridge = createClient();
  const sameClient: typeof createClient = asyncBridge.createClient;
  const removed: string = await client.extra.removeEntry('vault', 'correct horse', 'mail');
  const changed: boolean = await asyncBridge.extra.changePassphrase('vault', 'a', 'b');
  await client.close();
  await asyncBridge.close();
  void content; void exists; void sameClient; void removed; void changed;
}

// @ts-expect-error the synchronous command returns no promise
const notAPromise: Promise<boolean> = bridge.createDB('vault', 'correct horse');
// @ts-expect-error the promise API's commands do not return plain values
const notPlain: string = asyncBridge.readData('vault', 'correct horse');

void sameHistory;
void created; void sameCommand; void list; void viaDefault; void main; void notAPromise; void notPlain;
