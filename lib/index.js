'use strict';
// The command object of the native module: a local build (build/Release, from
// npm run build) when there is one, otherwise the prebuilt module in
// prebuilds/ that fits this platform. Without either, the error names the
// platform that has no build.
const path = require('node:path');

module.exports = require('node-gyp-build')(path.join(__dirname, '..'));
