// Type declarations of the promise API (require('ombrixbridge/async')): the
// fourteen commands, the four companions under `extra`, and the vaults of
// openVault, run one at a time in a worker thread. Each promise
// resolves to what the synchronous command returns and rejects with an error
// of the class, message and code that it throws (an OmbrixError for the
// commands' own failures).
import type { Worker } from 'node:worker_threads';
import type { HistoryRecord } from './extra';
import type {
  AuditOptions, AuditRow, EntrySummary, GeneratedPassphrase, MergeResult, NewEntry, Passphrase,
  PassphraseOptions, TotpCode, TotpOptions, VaultEntry, VaultOptions,
} from './vault';

export type {
  EntryObject,
  EntryData,
  SuccessReply,
  ErrorReply,
  CreateEntryReply,
  EditEntryReply,
  FetchEntryReply,
  FetchEntriesReply,
  MergeReply,
  OmbrixErrorCode,
  OmbrixError,
} from './index';
export type {
  HistoryRecord,
  RemoveEntryReply,
  RenameEntryReply,
  EntryHistoryReply,
} from './extra';
export type {
  Passphrase,
  VaultErrorCode,
  VaultError,
  VaultOptions,
  VaultEntry,
  EntrySummary,
  NewEntry,
  MergeResult,
  TotpOptions,
  TotpCode,
  AuditOptions,
  AuditRow,
  PassphraseOptions,
  GeneratedPassphrase,
} from './vault';

/**
 * A vault of ombrixbridge/vault whose key lives in the client's worker; its
 * methods return promises and run in call order with every other call of
 * the client. Once the vault is locked (lock(), the idle time, a salt changed
 * elsewhere, or the client closed), every method but lock and isLocked
 * rejects with ERR_OMBRIX_LOCKED.
 */
export interface AsyncVault {
  /** The database name it was opened with. */
  readonly name: string;
  /** Whether the vault is locked (and holds nothing). */
  isLocked(): Promise<boolean>;
  /** Wipes the key; idempotent. */
  lock(): Promise<void>;
  /** Every entry, in byte order of names, without its secret properties. */
  list(): Promise<EntrySummary[]>;
  /** The entries whose name or a non-secret value holds query, ignoring case. */
  search(query: string): Promise<EntrySummary[]>;
  /** The entry with every property, or null. */
  get(name: string): Promise<VaultEntry | null>;
  /** Adds an entry; the entry as stored. */
  create(name: string, properties: Record<string, string>): Promise<VaultEntry>;
  /** Adds the entries in one write, all or none; their count. */
  createMany(entries: readonly NewEntry[]): Promise<number>;
  /** Replaces the entry's properties whole; the entry as stored. */
  update(name: string, properties: Record<string, string>): Promise<VaultEntry>;
  /** Removes the entry. */
  remove(name: string): Promise<void>;
  /** Renames the entry in one write; the entry under its new name. */
  rename(from: string, to: string): Promise<VaultEntry>;
  /** The change-log records under this name, oldest first. */
  history(name: string): Promise<HistoryRecord[]>;
  /** Merges a remote copy; the vault then holds the remote key. */
  merge(salt: string, content: string, remotePassphrase?: Passphrase | null): Promise<MergeResult>;
  /** Seals the database under a fresh salt and the key of next; the vault goes on under it. */
  changePassphrase(current: Passphrase, next: Passphrase): Promise<void>;
  /** The one-time code of the entry's totp property, at options.at or when the call runs. */
  totp(name: string, options?: TotpOptions): Promise<TotpCode>;
  /** Strength, reuse and age of every entry with a password, in byte order of names. */
  audit(options?: AuditOptions): Promise<AuditRow[]>;
}

/**
 * The companion commands of ombrixbridge/extra returning promises. They run
 * in the client's worker and queue, in call order with the fourteen.
 */
export interface AsyncExtraBridge {
  /** JSON text of a RemoveEntryReply; data is the removed entry's name. */
  removeEntry(databaseName: string, passphrase: string, entryName: string): Promise<string>;
  /** JSON text of a RenameEntryReply; data is the new name. One write. */
  renameEntry(
    databaseName: string,
    passphrase: string,
    oldName: string,
    newName: string,
  ): Promise<string>;
  /**
   * Seals the same document under a fresh salt and the new passphrase; false
   * (nothing written) when the old passphrase does not open the database.
   */
  changePassphrase(
    databaseName: string,
    oldPassphrase: string,
    newPassphrase: string,
  ): Promise<boolean>;
  /** JSON text of an EntryHistoryReply: the entry's records in log order. Reads only. */
  entryHistory(databaseName: string, passphrase: string, entryName: string): Promise<string>;
}

/** The fourteen commands returning promises, and close(). */
export interface AsyncBridge {
  /** Creates (or replaces) an empty database under a passphrase. */
  createDB(databaseName: string, passphrase: string): Promise<boolean>;
  /** Whether anything exists at the database's path. */
  databaseExists(databaseName: string): Promise<boolean>;
  /** JSON text of a FetchEntriesReply: the entry names in byte order. */
  fetchEntries(databaseName: string, passphrase: string): Promise<string>;
  /** JSON text of a FetchEntryReply. */
  fetchEntry(databaseName: string, passphrase: string, entryName: string): Promise<string>;
  /** JSON text of a CreateEntryReply; entryData is JSON text of an EntryData. */
  createEntry(databaseName: string, passphrase: string, entryData: string): Promise<string>;
  /** JSON text of an EditEntryReply; the entry is replaced whole. */
  editEntry(databaseName: string, passphrase: string, entryData: string): Promise<string>;
  /** Whether the passphrase opens the database to a JSON text. */
  checkKey(databaseName: string, passphrase: string): Promise<boolean>;
  /**
   * size characters drawn from the characters of population, a repeated one
   * more often (size at most 1048576; no zero character in population).
   */
  generatePassword(size: number, population: string): Promise<string>;
  /** Base64 of the database's 16-byte salt; '' when there is no file. */
  fetchSalt(databaseName: string): Promise<string>;
  /** Base64 of the database's sealed content (nonce and ciphertext). */
  fetchEncrypted(databaseName: string): Promise<string>;
  /** JSON text of a MergeReply; merges a remote copy into the local database. */
  mergeDb(
    databaseName: string,
    passphrase: string,
    remotePassphrase: string,
    salt: string,
    content: string,
  ): Promise<string>;
  /** Stores a remote copy (Base64 salt and content) as the local database file. */
  createDbFromRemote(databaseName: string, salt: string, content: string): Promise<boolean>;
  /** Seals any text under a passphrase as the database file's content. */
  writeData(databaseName: string, passphrase: string, content: string): Promise<boolean>;
  /** The opened content; '' for a missing database or a wrong passphrase. */
  readData(databaseName: string, passphrase: string): Promise<string>;
  /**
   * Ends the worker. Calls that have not begun reject with an
   * AsyncBridgeError of code 'ERR_OMBRIX_CLOSED'; a call that had begun runs
   * to its end and settles with its own answer. A later call starts a new
   * worker. The vaults opened through the client go with the worker and
   * answer as locked ones. Resolves when the worker thread has stopped.
   */
  close(): Promise<void>;
  /** The companion commands, through the same worker and queue. */
  readonly extra: AsyncExtraBridge;
  /**
   * Opens a vault in the worker (one key derivation there); rejects with
   * ERR_OMBRIX_NOT_FOUND or ERR_OMBRIX_CANNOT_OPEN as openVault throws.
   */
  openVault(name: string, passphrase: Passphrase, options?: VaultOptions): Promise<AsyncVault>;
  /** generatePassphrase of ombrixbridge/vault, run in the worker. */
  generatePassphrase(words: number, options?: PassphraseOptions): Promise<GeneratedPassphrase>;
}

export interface ClientOptions {
  /** The module the worker loads; by default the package's own index.js. */
  modulePath?: string;
  /**
   * The companion module the worker loads at the first call under `extra`;
   * by default the package's lib/extra.js.
   */
  extraModulePath?: string;
  /**
   * The native vault module the worker loads at the first openVault; by
   * default the one that ombrixbridge/vault finds beside the main module.
   */
  vaultModulePath?: string;
  /** Called with every worker thread the client starts, for diagnostics. */
  onWorker?: (worker: Worker) => void;
}

/**
 * The rejection of a call that did not get an answer from the native module:
 * the client was closed before it began ('ERR_OMBRIX_CLOSED'), the worker
 * ended or failed to start before it began ('ERR_OMBRIX_WORKER_EXITED', with
 * the worker's error as cause when there is one), the worker ended after it
 * began, so it may have completed and the database must be read again
 * ('ERR_OMBRIX_OUTCOME_UNKNOWN'), or its reply could not be read
 * ('ERR_OMBRIX_REPLY').
 */
export interface AsyncBridgeError extends Error {
  code: 'ERR_OMBRIX_CLOSED' | 'ERR_OMBRIX_WORKER_EXITED' | 'ERR_OMBRIX_OUTCOME_UNKNOWN' | 'ERR_OMBRIX_REPLY';
}

/** A client with a worker of its own, started on its first call. */
export function createClient(options?: ClientOptions): AsyncBridge;

// The default client, shared by everyone who requires the package's async path.
export declare const createDB: AsyncBridge['createDB'];
export declare const databaseExists: AsyncBridge['databaseExists'];
export declare const fetchEntries: AsyncBridge['fetchEntries'];
export declare const fetchEntry: AsyncBridge['fetchEntry'];
export declare const createEntry: AsyncBridge['createEntry'];
export declare const editEntry: AsyncBridge['editEntry'];
export declare const checkKey: AsyncBridge['checkKey'];
export declare const generatePassword: AsyncBridge['generatePassword'];
export declare const fetchSalt: AsyncBridge['fetchSalt'];
export declare const fetchEncrypted: AsyncBridge['fetchEncrypted'];
export declare const mergeDb: AsyncBridge['mergeDb'];
export declare const createDbFromRemote: AsyncBridge['createDbFromRemote'];
export declare const writeData: AsyncBridge['writeData'];
export declare const readData: AsyncBridge['readData'];
export declare const close: AsyncBridge['close'];
export declare const extra: AsyncBridge['extra'];
export declare const openVault: AsyncBridge['openVault'];
export declare const generatePassphrase: AsyncBridge['generatePassphrase'];
