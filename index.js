'use strict';
// The command object of the native module (build it with ./scripts/setup.sh).
module.exports = require('./build/ombrixbridge.node');
