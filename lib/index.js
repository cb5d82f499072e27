'use strict';
// The command object of the native module: a local build (build/Release, from
// npm run build) when there is one, otherwise the prebuilt module in
// prebuilds/ that fits this platform. Without either, the error names the
// platform that has no build. OmbrixError comes beside the commands, not
// among them (lib/errors.js).
const path = require('node:path');

const { withErrorClass } = require('./errors.js');

module.exports = withErrorClass(require('node-gyp-build')(path.join(__dirname, '..')));
