// Type declarations of the companion module's synchronous commands
// (require('ombrixbridge/extra')). They follow the calling convention of the
// fourteen: a wrong argument count or type throws a TypeError, a failure of
// their own work an OmbrixError with its code, and the entry commands return
// JSON text of a status reply.
import type { EntryObject, ErrorReply, SuccessReply } from './index';

export type {
  EntryObject,
  SuccessReply,
  ErrorReply,
  OmbrixErrorCode,
} from './index';
export { OmbrixError } from './index';

/** One record of an entry's history: what a change of the entry stored, and when. */
export interface HistoryRecord {
  action: 'ADD' | 'UPDATE' | 'REMOVE';
  /** The entry as the record holds it (for REMOVE, as it was before the removal). */
  entry: EntryObject;
  /** Microseconds since the Unix epoch, as a decimal string. */
  t: string;
}

export type RemoveEntryReply =
  | SuccessReply<string>
  | ErrorReply<'db_error' | 'entry_does_not_exist'>;
export type RenameEntryReply =
  | SuccessReply<string>
  | ErrorReply<'db_error' | 'entry_does_not_exist' | 'entry_already_exists'>;
export type EntryHistoryReply = SuccessReply<HistoryRecord[]> | ErrorReply<'db_error'>;

/** JSON text of a RemoveEntryReply; data is the removed entry's name. */
export function removeEntry(databaseName: string, passphrase: string, entryName: string): string;
/** JSON text of a RenameEntryReply; data is the new name. One write. */
export function renameEntry(
  databaseName: string,
  passphrase: string,
  oldName: string,
  newName: string,
): string;
/**
 * Seals the same document under a fresh salt and the new passphrase, recording
 * when in it (so that a merge with a copy pulled before keeps the new one);
 * false (nothing written) when the old passphrase does not open the database.
 */
export function changePassphrase(
  databaseName: string,
  oldPassphrase: string,
  newPassphrase: string,
): boolean;
/** JSON text of an EntryHistoryReply: the entry's records in log order. Reads only. */
export function entryHistory(databaseName: string, passphrase: string, entryName: string): string;
