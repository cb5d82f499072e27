// Compiled (not run) by the test command: the declarations of one-time
// codes, the audit and passphrases, synchronously and through the promise API.
import { generatePassphrase, openVault } from 'ombrixbridge/vault';
import type {
  AuditOptions, AuditRow, GeneratedPassphrase, PassphraseOptions, TotpCode, TotpOptions, VaultErrorCode,
} from 'ombrixbridge/vault';
import { createClient, generatePassphrase as generateLater } from 'ombrixbridge/async';

const vault = openVault('personal', 'correct horse');
const now: TotpCode = vault.totp('mail');
const at: TotpOptions = { at: Date.UTC(2024, 0, 1) };
const { code, period, expiresInMs }: { code: string; period: number; expiresInMs: number } = vault.totp('mail', at);
void now; void code; void period; void expiresInMs;

const rows: AuditRow[] = vault.audit();
const options: AuditOptions = { at: Date.now() };
for (const row of vault.audit(options)) {
  const score: 0 | 1 | 2 | 3 | 4 = row.strength.score;
  const guesses: number = row.strength.guessesLog10;
  const reused: string[] = row.reusedWith;
  const age: number | null = row.ageDays;
  void score; void guesses; void reused; void age;
}
void rows;

const passphraseOptions: PassphraseOptions = { separator: ' ', capitalize: true, includeNumber: true };
const generated: GeneratedPassphrase = generatePassphrase(6, passphraseOptions);
const text: string = generated.passphrase;
const bits: number = generatePassphrase(4).bits;
void text; void bits;

const codes: VaultErrorCode[] = ['ERR_OMBRIX_NO_TOTP', 'ERR_OMBRIX_INVALID_TOTP', 'ERR_OMBRIX_NO_ENTRY'];
void codes;

// @ts-expect-error the time is a number of milliseconds
vault.totp('mail', { at: new Date() });
// @ts-expect-error the word count is a number
generatePassphrase('6');
// @ts-expect-error the separator is text
generatePassphrase(6, { separator: 1 });
// @ts-expect-error the audit has no secret values to hand out
vault.audit()[0].password;

async function promised(): Promise<void> {
  const client = createClient();
  const asyncVault = await client.openVault('personal', 'correct horse');
  const later: TotpCode = await asyncVault.totp('mail', { at: 0 });
  const report: AuditRow[] = await asyncVault.audit();
  const words: GeneratedPassphrase = await client.generatePassphrase(6, { separator: '-' });
  const fromDefault: GeneratedPassphrase = await generateLater(5);
  void later; void report; void words; void fromDefault;
  await client.close();
}
void promised;
