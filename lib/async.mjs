// The ES module face of the promise API: the default client's commands,
// close(), extra (the companion commands), openVault(), generatePassphrase()
// and createClient() as named exports (the names of commands.json, which a
// test holds this list to), and the whole object as the default export.
import client from './async.js';

export const {
  createDB, databaseExists, fetchEntries, fetchEntry, createEntry, editEntry, checkKey,
  generatePassword, fetchSalt, fetchEncrypted, mergeDb, createDbFromRemote, writeData, readData,
  close, extra, openVault, generatePassphrase, createClient,
} = client;

export default client;
