// The ES module face of ombrixbridge/extra: the companion commands as named
// exports (the names of extra-commands.json, which a test holds this list to)
// and the command object as the default export.
import extra from './extra.js';

export const { removeEntry, renameEntry, changePassphrase, entryHistory } = extra;

export const { OmbrixError } = extra;

export default extra;
