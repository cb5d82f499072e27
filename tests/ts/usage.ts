// Compiled (not run) by the test command: the declarations must describe how
// scripts really use the commands.
import * as bridge from 'ombrixbridge';
import type { FetchEntriesReply, FetchEntryReply, MergeReply, OmbrixError, OmbrixErrorCode } from 'ombrixbridge';

const name = 'vault';
const passphrase = 'correct horse';
const created: boolean = bridge.createDB(name, passphrase);
const exists: boolean = bridge.databaseExists(name);
const ok: boolean = bridge.checkKey(name, passphrase);
bridge.createEntry(name, passphrase, JSON.stringify({ entry_name: 'mail', username: 'ada' }));
bridge.editEntry(name, passphrase, JSON.stringify({ entry_name: 'mail', password: 'pw' }));

const list = JSON.parse(bridge.fetchEntries(name, passphrase)) as FetchEntriesReply;
if (list.status === 'success') {
  const names: string[] = list.data;
  void names;
} else {
  const kind: 'invalid' = list.type;
  void kind;
}

const entry = JSON.parse(bridge.fetchEntry(name, passphrase, 'mail')) as FetchEntryReply;
if (entry.status === 'success') {
  const user: string | undefined = entry.data.properties['username'];
  void user;
}

const password: string = bridge.generatePassword(20, 'abcdefghijklmnopqrstuvwxyz0123456789');
const salt: string = bridge.fetchSalt(name);
const content: string = bridge.fetchEncrypted(name);
const stored: boolean = bridge.createDbFromRemote('copy', salt, content);
const merge = JSON.parse(bridge.mergeDb(name, passphrase, passphrase, salt, content)) as MergeReply;
if (merge.status === 'success' && merge.push_pending) {
  bridge.fetchEncrypted(name);
}
const written: boolean = bridge.writeData('notes', passphrase, 'any text');
const text: string = bridge.readData('notes', passphrase);

// Failures are told apart by their code.
try {
  bridge.createEntry(name, passphrase, '{}');
} catch (error) {
  const code: OmbrixErrorCode = (error as OmbrixError).code;
  if (code === 'ERR_OMBRIX_BUSY') bridge.createEntry(name, passphrase, '{}');
}

void [created, exists, ok, password, stored, written, text];

// The companion module.
import * as extra from 'ombrixbridge/extra';
import type { EntryHistoryReply, HistoryRecord, RenameEntryReply } from 'ombrixbridge/extra';

const renamed = JSON.parse(extra.renameEntry(name, passphrase, 'mail', 'post')) as RenameEntryReply;
if (renamed.status === 'error') {
  const why: 'db_error' | 'entry_does_not_exist' | 'entry_already_exists' = renamed.type;
  void why;
}
const history = JSON.parse(extra.entryHistory(name, passphrase, 'post')) as EntryHistoryReply;
if (history.status === 'success') {
  const first: HistoryRecord | undefined = history.data[0];
  if (first !== undefined && first.action === 'UPDATE') extra.removeEntry(name, passphrase, 'post');
}
const changed: boolean = extra.changePassphrase(name, passphrase, 'new passphrase');
// @ts-expect-error renameEntry takes four arguments
extra.renameEntry(name, passphrase, 'post');
void changed;
