#ifndef OMBRIX_FAILURE_H
#define OMBRIX_FAILURE_H

#include <stdexcept>
#include <string>

namespace ombrix {

// What kind of failure ended a command's work. The binding layer turns each
// kind into a stable error code that scripts can test instead of messages.
enum class FailureKind {
  kInvalidName,     // a database name that is refused
  kNoHome,          // the user's home directory is unknown
  kStorage,         // a file or directory could not be read, made or replaced
  kBusy,            // another writer held the database too long
  kKeyDerivation,   // the key derivation could not run
  kBadBase64,       // a text handed in is not Base64
  kBadSalt,         // a salt handed in is not 16 bytes
  kLocalDatabase,   // the local database of a merge does not open
  kRemoteDocument,  // a remote copy opens but holds no database document
  kSize,            // a requested size beyond the limit
  kBadPopulation,   // a password population that cannot be drawn from
  kNotFound,        // a vault's database file does not exist
  kCannotOpen,      // a passphrase does not open the database, or it does not load
  kLocked,          // a vault is locked (by a call, its idle time or a new salt)
  kEntryExists,     // a vault change names an entry that exists already
  kNoEntry,         // a vault change names an entry that does not exist
  kInvalidEntry,    // an entry of the wrong shape (an empty name, a value not a string)
  kInvalidTotp,     // an entry's one-time-code secret or URI that cannot be read
  kNoTotp,          // an entry without a one-time-code secret
  kInternal,        // a fault that no caller input should cause
};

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

}  // namespace ombrix

#endif
