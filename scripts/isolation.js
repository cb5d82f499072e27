'use strict';
// The check that the tests and benchmarks make before they load the module:
// the data directory lies under a private tmpfs (scripts/isolated.sh), so no
// real database can be seen or changed.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// The user-database home's ~/.local/share, which the module writes under.
const shareDir = path.join(os.userInfo().homedir, '.local', 'share');

function assertIsolated(runThrough) {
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

module.exports = { shareDir, assertIsolated };
