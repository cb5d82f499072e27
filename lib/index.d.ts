// Type declarations of the native module's fourteen synchronous commands.
// Entry and merge commands return JSON text; parse it with JSON.parse and
// narrow it with the reply types below.

/** An entry as the entry commands report it. */
export interface EntryObject {
  /** Microseconds since the Unix epoch, as a decimal string. */
  edited: string;
  name: string;
  /** Property name to value; commands fill "notes", "password" and "username". */
  properties: Record<string, string>;
}

/** The entry data taken by createEntry and editEntry (as JSON text). */
export interface EntryData {
  entry_name?: string;
  username?: string;
  password?: string;
  notes?: string;
}

export interface SuccessReply<Data> {
  status: 'success';
  data: Data;
}

export interface ErrorReply<Type extends string> {
  status: 'error';
  type: Type;
  error: string;
}

export type CreateEntryReply =
  | SuccessReply<unknown>
  | ErrorReply<'db_error' | 'invalid_data' | 'entry_already_exists'>;
export type EditEntryReply =
  | SuccessReply<EntryObject>
  | ErrorReply<'db_error' | 'invalid_data' | 'entry_does_not_exist'>;
export type FetchEntryReply =
  | SuccessReply<EntryObject>
  | ErrorReply<'db_error' | 'entry_does_not_exist'>;
export type FetchEntriesReply = SuccessReply<string[]> | ErrorReply<'invalid'>;

export type MergeReply =
  | { passphrase_conflict: false; push_pending: boolean; status: 'success' }
  | { passphrase_conflict: true; push_pending: false; status: 'error' };

/**
 * The code of every Error that a command throws for a failure of its own
 * work (TypeErrors of a bad call carry none):
 * - ERR_OMBRIX_INVALID_NAME: the database name has a ".." component or a zero character,
 *   or the form of a temporary file (".tmp." and six letters or digits at its end).
 * - ERR_OMBRIX_NO_HOME: the user's home directory is unknown.
 * - ERR_OMBRIX_STORAGE: a file or directory could not be read, made or replaced.
 * - ERR_OMBRIX_BUSY: another writer held the database for 30 seconds; nothing was written.
 * - ERR_OMBRIX_KEY_DERIVATION: the key derivation could not run (memory).
 * - ERR_OMBRIX_BAD_BASE64: a salt or content text is not valid Base64.
 * - ERR_OMBRIX_BAD_SALT: a salt does not decode to exactly 16 bytes.
 * - ERR_OMBRIX_LOCAL_DATABASE: the local database of mergeDb does not open.
 * - ERR_OMBRIX_REMOTE_DOCUMENT: the remote copy of mergeDb opens but holds no database document.
 * - ERR_OMBRIX_SIZE: a password size above 1048576.
 * - ERR_OMBRIX_BAD_POPULATION: a password population holding the zero character.
 * - ERR_OMBRIX_OUT_OF_MEMORY: the command's memory could not be had.
 * - ERR_OMBRIX_INTERNAL: a fault that no input should cause.
 */
export type OmbrixErrorCode =
  | 'ERR_OMBRIX_INVALID_NAME'
  | 'ERR_OMBRIX_NO_HOME'
  | 'ERR_OMBRIX_STORAGE'
  | 'ERR_OMBRIX_BUSY'
  | 'ERR_OMBRIX_KEY_DERIVATION'
  | 'ERR_OMBRIX_BAD_BASE64'
  | 'ERR_OMBRIX_BAD_SALT'
  | 'ERR_OMBRIX_LOCAL_DATABASE'
  | 'ERR_OMBRIX_REMOTE_DOCUMENT'
  | 'ERR_OMBRIX_SIZE'
  | 'ERR_OMBRIX_BAD_POPULATION'
  | 'ERR_OMBRIX_OUT_OF_MEMORY'
  | 'ERR_OMBRIX_INTERNAL';

/**
 * An Error thrown by a command, with its stable code. The commands throw
 * plain Errors (their constructor is Error); `error instanceof OmbrixError`
 * holds for every Error whose code starts with ERR_OMBRIX_.
 */
export class OmbrixError extends Error {
  constructor(message: string, code: OmbrixErrorCode);
  code: OmbrixErrorCode;
  static [Symbol.hasInstance](value: unknown): boolean;
}

/** Creates (or replaces) an empty database under a passphrase. */
export function createDB(databaseName: string, passphrase: string): boolean;
/** Whether anything exists at the database's path. */
export function databaseExists(databaseName: string): boolean;
/** JSON text of a FetchEntriesReply: the entry names in byte order. */
export function fetchEntries(databaseName: string, passphrase: string): string;
/** JSON text of a FetchEntryReply. */
export function fetchEntry(databaseName: string, passphrase: string, entryName: string): string;
/** JSON text of a CreateEntryReply; entryData is JSON text of an EntryData. */
export function createEntry(databaseName: string, passphrase: string, entryData: string): string;
/** JSON text of an EditEntryReply; the entry is replaced whole. */
export function editEntry(databaseName: string, passphrase: string, entryData: string): string;
/** Whether the passphrase opens the database to a JSON text. */
export function checkKey(databaseName: string, passphrase: string): boolean;
/**
 * size characters drawn from the characters of population, a repeated one
 * more often (size at most 1048576; no zero character in population).
 */
export function generatePassword(size: number, population: string): string;
/** Base64 of the database's 16-byte salt; '' when there is no file. */
export function fetchSalt(databaseName: string): string;
/** Base64 of the database's sealed content (nonce and ciphertext). */
export function fetchEncrypted(databaseName: string): string;
/** JSON text of a MergeReply; merges a remote copy into the local database. */
export function mergeDb(
  databaseName: string,
  passphrase: string,
  remotePassphrase: string,
  salt: string,
  content: string,
): string;
/** Stores a remote copy (Base64 salt and content) as the local database file. */
export function createDbFromRemote(databaseName: string, salt: string, content: string): boolean;
/** Seals any text under a passphrase as the database file's content. */
export function writeData(databaseName: string, passphrase: string, content: string): boolean;
/** The opened content; '' for a missing database or a wrong passphrase. */
export function readData(databaseName: string, passphrase: string): string;
