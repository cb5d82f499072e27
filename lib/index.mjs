// The ES module face of the package: the commands as named exports (the
// names of commands.json, which a test holds this list to) and the command
// object as the default export.
import bridge from './index.js';

export const {
  createDB, databaseExists, fetchEntries, fetchEntry, createEntry, editEntry, checkKey,
  generatePassword, fetchSalt, fetchEncrypted, mergeDb, createDbFromRemote, writeData, readData,
} = bridge;

export const { OmbrixError } = bridge;

export default bridge;
