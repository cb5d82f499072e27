#ifndef OMBRIX_FAILURE_H
#define OMBRIX_FAILURE_H

#include <stdexcept>
#include <string>

namespace ombrix_core {

// Every kind of failure that ends a command's work, with the stable error
// code that scripts test instead of messages. The codes are part of the
// module's interface and never change; this list is their one source.
#define OMBRIX_FAILURE_KINDS(X) \
  X(kInvalidName, "ERR_OMBRIX_INVALID_NAME") /* a database name that is refused */ \
  X(kNoHome, "ERR_OMBRIX_NO_HOME") /* the user's home directory is unknown */ \
  X(kStorage, "ERR_OMBRIX_STORAGE") /* a file or directory could not be read, made or replaced */ \
  X(kBusy, "ERR_OMBRIX_BUSY") /* another writer held the database too long */ \
  X(kKeyDerivation, "ERR_OMBRIX_KEY_DERIVATION") /* the key derivation could not run */ \
  X(kBadBase64, "ERR_OMBRIX_BAD_BASE64") /* a text handed in is not Base64 */ \
  X(kBadSalt, "ERR_OMBRIX_BAD_SALT") /* a salt handed in is not 16 bytes */ \
  X(kLocalDatabase, "ERR_OMBRIX_LOCAL_DATABASE") /* the local database of a merge does not open */ \
  X(kRemoteDocument, "ERR_OMBRIX_REMOTE_DOCUMENT") /* a remote copy opens but holds no database document */ \
  X(kSize, "ERR_OMBRIX_SIZE") /* a requested size beyond the limit */ \
  X(kBadPopulation, "ERR_OMBRIX_BAD_POPULATION") /* a password population that cannot be drawn from */ \
  X(kNotFound, "ERR_OMBRIX_NOT_FOUND") /* a vault's database file does not exist */ \
  X(kCannotOpen, "ERR_OMBRIX_CANNOT_OPEN") /* a passphrase does not open the database, or it does not load */ \
  X(kLocked, "ERR_OMBRIX_LOCKED") /* a vault is locked (by a call, its idle time or a new salt) */ \
  X(kEntryExists, "ERR_OMBRIX_ENTRY_EXISTS") /* a vault change names an entry that exists already */ \
  X(kNoEntry, "ERR_OMBRIX_NO_ENTRY") /* a vault change names an entry that does not exist */ \
  X(kInvalidEntry, "ERR_OMBRIX_INVALID_ENTRY") /* an entry of the wrong shape (an empty name, a value not a string) */ \
  X(kInvalidTotp, "ERR_OMBRIX_INVALID_TOTP") /* an entry's one-time-code secret or URI that cannot be read */ \
  X(kNoTotp, "ERR_OMBRIX_NO_TOTP") /* an entry without a one-time-code secret */ \
  X(kOutOfMemory, "ERR_OMBRIX_OUT_OF_MEMORY") /* the command's memory could not be had */ \
  X(kUnavailable, "ERR_OMBRIX_UNAVAILABLE") /* a part this platform's build goes without */ \
  X(kInternal, "ERR_OMBRIX_INTERNAL") /* a fault that no caller input should cause */

enum class FailureKind {
#define OMBRIX_FAILURE_KIND_ENUMERATOR(kind, code) kind,
  OMBRIX_FAILURE_KINDS(OMBRIX_FAILURE_KIND_ENUMERATOR)
#undef OMBRIX_FAILURE_KIND_ENUMERATOR
};

// The error code of a kind ("ERR_OMBRIX_INTERNAL" for one out of range).
const char* failure_code(FailureKind kind) noexcept;

// A failure without an answer of its own: the command throws it, writes
// nothing, and the caller sees what() as the message.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}

  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

}  // namespace ombrix_core

#endif
