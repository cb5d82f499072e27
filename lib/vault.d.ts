// Type declarations of the vault (require('ombrixbridge/vault')): a database
// opened once with its passphrase, whose key stays in guarded memory until
// the vault locks. Its methods answer parsed values, not JSON text, and
// refuse with a VaultError (or a TypeError of code 'ERR_INVALID_ARG_TYPE'
// for an argument of the wrong type).
import type { HistoryRecord } from './extra';
import type { OmbrixErrorCode } from './index';

export type { HistoryRecord } from './extra';
export type { OmbrixErrorCode, OmbrixError } from './index';

/** A passphrase as a string, or as the bytes of its UTF-8 form. */
export type Passphrase = string | Uint8Array;

/**
 * The codes of the vault's own refusals, beside those of the commands:
 * - ERR_OMBRIX_NOT_FOUND: there is no database file (openVault without create, or it vanished).
 * - ERR_OMBRIX_CANNOT_OPEN: the passphrase does not open the file, or it holds no database
 *   (also an empty file, or one too short for a database; create never replaces it).
 * - ERR_OMBRIX_STORAGE (a code of the commands): a database file that is there cannot be
 *   opened or read; the message ends with the system's reason.
 * - ERR_OMBRIX_LOCKED: the vault is locked (lock(), the idle time, or a salt changed elsewhere).
 * - ERR_OMBRIX_ENTRY_EXISTS: an entry of that name is already there.
 * - ERR_OMBRIX_NO_ENTRY: there is no entry of that name.
 * - ERR_OMBRIX_INVALID_ENTRY: an empty entry name, a property value that is not a string, or
 *   an entry name, property name or value holding a lone surrogate.
 * - ERR_OMBRIX_NO_TOTP: totp() of an entry without a totp property.
 * - ERR_OMBRIX_INVALID_TOTP: totp() of an entry whose totp property is no Base32 secret or otpauth://totp/ URI.
 * - ERR_OMBRIX_UNAVAILABLE: audit() where the build has no password strength estimator (Windows).
 * - ERR_OMBRIX_NO_VAULT_MODULE: the native vault module is missing (thrown by require).
 */
export type VaultErrorCode =
  | OmbrixErrorCode
  | 'ERR_OMBRIX_NOT_FOUND'
  | 'ERR_OMBRIX_CANNOT_OPEN'
  | 'ERR_OMBRIX_LOCKED'
  | 'ERR_OMBRIX_ENTRY_EXISTS'
  | 'ERR_OMBRIX_NO_ENTRY'
  | 'ERR_OMBRIX_INVALID_ENTRY'
  | 'ERR_OMBRIX_NO_TOTP'
  | 'ERR_OMBRIX_INVALID_TOTP'
  | 'ERR_OMBRIX_UNAVAILABLE'
  | 'ERR_OMBRIX_NO_VAULT_MODULE';

/** An Error thrown by openVault or a vault method, with its stable code. */
export interface VaultError extends Error {
  code: VaultErrorCode;
}

export interface VaultOptions {
  /** Locks the vault after this long without a call, time asleep included; 0 never. Default 300000. */
  lockAfterMs?: number;
  /** Creates an empty database when there is no file. Default false. */
  create?: boolean;
  /** Properties that list and search never hand out. Default ['password', 'notes', 'totp']. */
  secretProperties?: readonly string[];
}

/** An entry with every property. */
export interface VaultEntry {
  name: string;
  /** The time of the entry's last change: microseconds since the Unix epoch, as a decimal string. */
  edited: string;
  properties: Record<string, string>;
}

/** An entry as list and search give it: no secret property, only the names of those it holds. */
export interface EntrySummary extends VaultEntry {
  /** The names of the secret properties the entry holds, in byte order. */
  secrets: string[];
}

/** One entry of createMany. */
export interface NewEntry {
  name: string;
  properties: Record<string, string>;
}

export interface MergeResult {
  /** The local database has changes the remote copy lacks: hand out the file's salt and content. */
  pushPending: boolean;
}

export interface TotpOptions {
  /** The time of the code in milliseconds since the Unix epoch; by default now. */
  at?: number;
}

/** A one-time code of totp(). */
export interface TotpCode {
  /** 6 to 8 decimal digits, leading zeros kept. */
  code: string;
  /** The period of the entry's codes, in seconds. */
  period: number;
  /** Milliseconds until the next period (and code) begins. */
  expiresInMs: number;
}

export interface AuditOptions {
  /** The time ages are counted to, in milliseconds since the Unix epoch; by default now. */
  at?: number;
}

/** One row of audit(): an entry with a password. */
export interface AuditRow {
  name: string;
  /** zxcvbn's estimate: score 0 (weakest) to 4, and log10 of the guesses it needs. */
  strength: { score: 0 | 1 | 2 | 3 | 4; guessesLog10: number };
  /** The other entries with the same password, in byte order. */
  reusedWith: string[];
  /** Whole days since the entry's last change; null when no change is recorded. */
  ageDays: number | null;
}

export interface PassphraseOptions {
  /** Between the words; default '-'. */
  separator?: string;
  /** The first letter of every word a capital; default false. */
  capitalize?: boolean;
  /** A random digit after one word drawn at random; default false. */
  includeNumber?: boolean;
}

export interface GeneratedPassphrase {
  passphrase: string;
  /** The entropy of the words drawn: words x log2(7776), about 12.92 a word. */
  bits: number;
}

/** An open database. Every method but lock throws ERR_OMBRIX_LOCKED once it is locked. */
export declare class Vault {
  private constructor();
  /** The database name it was opened with. */
  readonly name: string;
  /** Whether the vault is locked (and holds nothing). */
  readonly locked: boolean;
  /** Wipes the key; idempotent. */
  lock(): void;
  /** Every entry, in byte order of names, without its secret properties. */
  list(): EntrySummary[];
  /** The entries whose name or a non-secret value holds query, ignoring case. */
  search(query: string): EntrySummary[];
  /** The entry with every property, or null. */
  get(name: string): VaultEntry | null;
  /** Adds an entry; the entry as stored. */
  create(name: string, properties: Record<string, string>): VaultEntry;
  /** Adds the entries in one write, all or none; their count. */
  createMany(entries: readonly NewEntry[]): number;
  /** Replaces the entry's properties whole; the entry as stored. */
  update(name: string, properties: Record<string, string>): VaultEntry;
  /** Removes the entry. */
  remove(name: string): void;
  /** Renames the entry in one write; the entry under its new name. */
  rename(from: string, to: string): VaultEntry;
  /** The change-log records under this name, oldest first. */
  history(name: string): HistoryRecord[];
  /**
   * Merges a remote copy (Base64 salt and content); remotePassphrase is needed
   * when the copy's salt is not the vault's. The vault then holds the remote key,
   * unless its own passphrase change is the later one: then it keeps its key and
   * pushPending is true (README, A passphrase change).
   */
  merge(salt: string, content: string, remotePassphrase?: Passphrase | null): MergeResult;
  /**
   * Seals the database under a fresh salt and the key of next, recording when in
   * the document; the vault goes on under it.
   */
  changePassphrase(current: Passphrase, next: Passphrase): void;
  /** The one-time code of the entry's totp property (an otpauth://totp/ URI or a Base32 secret). */
  totp(name: string, options?: TotpOptions): TotpCode;
  /** Strength, reuse and age of every entry with a password, in byte order of names. */
  audit(options?: AuditOptions): AuditRow[];
}

/** Opens the database with one key derivation. */
export function openVault(name: string, passphrase: Passphrase, options?: VaultOptions): Vault;

/** A passphrase of 1 to 1000 words drawn uniformly from the long word list of 7,776 words; no vault needed. */
export function generatePassphrase(words: number, options?: PassphraseOptions): GeneratedPassphrase;
