'use strict';
// Loading a module file that is built and shipped with the main module, in
// a directory of its own beside it (extra/, vault/): it is found from
// wherever the main module's loader finds that one (a local build in
// build/Release, or the prebuilt module of this platform), so that they
// always come from the same build. It is loaded by its exact name: the
// loader takes the first .node file of a directory, which must stay the
// main module.
const fs = require('node:fs');
const path = require('node:path');
const nodeGypBuild = require('node-gyp-build');

// The module file `name` in `subdirectory` beside the main module file
// `mainFile`: <dir>/ombrixbridge<tags>.node -> <dir>/<subdirectory>/<name><tags>.node
function companionModulePath(mainFile, subdirectory, name) {
  const base = path.basename(mainFile).replace(/^ombrixbridge/, name);
  return path.join(path.dirname(mainFile), subdirectory, base);
}

// The exports of that module file. When it is missing, throws an Error of
// `code` whose message starts with `label` (what is missing) and names the
// path it looked at.
function loadCompanionModule({ subdirectory, name, code, label }) {
  const file = companionModulePath(nodeGypBuild.path(path.join(__dirname, '..')), subdirectory, name);
  if (!fs.existsSync(file)) {
    const error = new Error(
      `${label} is missing at ${file}; ` +
      'build it with npm run build (or npm run prebuild for the package)');
    error.code = code;
    throw error;
  }
  return require(file);
}

module.exports = { loadCompanionModule };
