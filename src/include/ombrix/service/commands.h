#ifndef OMBRIX_SERVICE_COMMANDS_H
#define OMBRIX_SERVICE_COMMANDS_H

#include "ombrix/service/entries.h"
#include "ombrix/service/lifecycle.h"
#include "ombrix/service/merge.h"
#include "ombrix/service/sealed_data.h"

// The work of the fourteen script commands, free of any script host, one
// header a family of them. Each function takes the database file path (already
// resolved from the database name) and byte strings, and returns the command's
// plain result. Texts that may hold secrets (passphrases, entry data, opened
// documents, replies with entry data) travel in ombrix_core::SecretString or as
// views of the caller's. Failures without an answer of their own (storage, a
// busy database, key derivation, bad remote input) are thrown as
// ombrix_core::Failure, whose kind says which and whose what() is a plain message;
// nothing is written when one is thrown. Every command that writes holds the
// database's write lock from before it reads the file until the new file is in
// place.

#endif
