'use strict';
// OmbrixError: the class of the errors that the module's commands throw for
// failures of their own work, for `instanceof` checks. The native module
// throws plain Errors with a stable `code` (ERR_OMBRIX_...), and they stay
// plain Errors (their constructor is Error); `instanceof OmbrixError` holds
// for every Error whose code is one of ours, wherever it was made.
class OmbrixError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }

  static [Symbol.hasInstance](value) {
    return value instanceof Error && typeof value.code === 'string' &&
      value.code.startsWith('ERR_OMBRIX_');
  }
}

// Puts OmbrixError on a command object without making it one of the
// commands: not enumerable, so the object's keys stay its commands.
function withErrorClass(commands) {
  Object.defineProperty(commands, 'OmbrixError', { value: OmbrixError });
  return commands;
}

module.exports = { OmbrixError, withErrorClass };
