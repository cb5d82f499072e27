'use strict';
// Shared by the Node tests: the module under test, the isolated data
// directory and unique database names.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');

// The module path can point at another build (for example a sanitized one).
const modulePath = process.env.OMBRIX_TEST_MODULE || path.join(__dirname, '..', '..', 'index.js');

// The home directory of the user-database entry, which the module uses.
const home = os.userInfo().homedir;
const shareDir = path.join(home, '.local', 'share');
const dataDir = path.join(shareDir, 'divevarizu');

function assertIsolated() {
  const mounts = fs.readFileSync('/proc/self/mountinfo', 'utf8').split('\n');
  const isolated = mounts.some((line) => {
    const fields = line.split(' ');
    const separator = fields.indexOf('-');
    return fields[4] === shareDir && separator > 0 && fields[separator + 1] === 'tmpfs';
  });
  if (!isolated) {
    throw new Error(`${shareDir} is not a private tmpfs: run the tests through scripts/test.sh`);
  }
}
assertIsolated();

const bridge = require(modulePath);

let counter = 0;
function uniqueName(prefix = 'db') {
  counter += 1;
  return `${prefix}-${process.pid}-${counter}-${crypto.randomBytes(4).toString('hex')}`;
}

function dbPath(name) {
  return path.join(dataDir, name);
}

// Every file and directory under the data directory, for before/after checks.
function listTree(dir = dataDir) {
  if (!fs.existsSync(dir)) return [];
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    out.push(full);
    if (entry.isDirectory()) out.push(...listTree(full));
  }
  return out.sort();
}

function tempFilesIn(dir = dataDir) {
  return listTree(dir).filter((file) => /\.tmp/.test(path.basename(file)));
}

module.exports = { bridge, modulePath, home, shareDir, dataDir, uniqueName, dbPath, listTree, tempFilesIn };
