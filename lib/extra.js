'use strict';
// The command object of the companion module (ombrixbridge_extra.node): the
// four commands beside the fourteen of the main module. It is built and
// shipped with the main module, in an extra/ directory beside it, so it is
// found from wherever the main module's loader finds that one (a local build
// in build/Release, or the prebuilt module of this platform) and the two
// always come from the same build. It is loaded by its exact name: the
// loader takes the first .node file of a directory, which must stay the
// main module.
const fs = require('node:fs');
const path = require('node:path');
const nodeGypBuild = require('node-gyp-build');
const { withErrorClass } = require('./errors.js');

// The companion file of the main module file `mainFile`:
// <dir>/ombrixbridge<tags>.node -> <dir>/extra/ombrixbridge_extra<tags>.node
function extraModulePath(mainFile) {
  const base = path.basename(mainFile).replace(/^ombrixbridge/, 'ombrixbridge_extra');
  return path.join(path.dirname(mainFile), 'extra', base);
}

function load() {
  const file = extraModulePath(nodeGypBuild.path(path.join(__dirname, '..')));
  if (!fs.existsSync(file)) {
    const error = new Error(
      `ombrixbridge/extra: the companion module is missing at ${file}; ` +
      'build it with npm run build (or npm run prebuild for the package)');
    error.code = 'ERR_OMBRIX_NO_EXTRA_MODULE';
    throw error;
  }
  return require(file);
}

module.exports = withErrorClass(load());
