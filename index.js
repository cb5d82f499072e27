'use strict';
// The command object of the native module (build it with npm run build).
module.exports = require('./build/Release/ombrixbridge.node');
