'use strict';
// The check that the tests and benchmarks make before they load the module:
// the data directory lies in a private place, so no real database can be
// seen or changed. On Linux that is a private tmpfs (scripts/steps/isolated.sh);
// on Windows (under wine, scripts/steps/cross-test.sh) the application data folder
// of a wine prefix made for the run, which marks it with a file no user's
// folder has.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const windows = process.platform === 'win32';
// Where the module keeps its data directory: the user-database home's
// ~/.local/share, or the roaming application data folder on Windows.
const shareDir = windows ? process.env.APPDATA : path.join(os.userInfo().homedir, '.local', 'share');
const windowsMark = '.ombrix-private-test-prefix';

function assertIsolated(runThrough) {
  if (windows) {
    if (!shareDir || !fs.existsSync(path.join(shareDir, windowsMark))) {
      throw new Error(`${shareDir} is not the folder of a private test prefix: run this through ${runThrough}`);
    }
    return;
  }
  const mounts = fs.readFileSync('/proc/self/mountinfo', 'utf8').split('\n');
  const isolated = mounts.some((line) => {
    const fields = line.split(' ');
    const separator = fields.indexOf('-');
    return fields[4] === shareDir && separator > 0 && fields[separator + 1] === 'tmpfs';
  });
  if (!isolated) {
    throw new Error(`${shareDir} is not a private tmpfs: run this through ${runThrough}`);
  }
}

module.exports = { shareDir, assertIsolated, windowsMark };
