'use strict';
// The command object of the companion module (ombrixbridge_extra.node): the
// four commands beside the fourteen of the main module, loaded from extra/
// beside the main module (lib/companion-module.js).
const { loadCompanionModule } = require('./companion-module.js');
const { withErrorClass } = require('./errors.js');

module.exports = withErrorClass(loadCompanionModule({
  subdirectory: 'extra',
  name: 'ombrixbridge_extra',
  code: 'ERR_OMBRIX_NO_EXTRA_MODULE',
  label: 'ombrixbridge/extra: the companion module',
}));
