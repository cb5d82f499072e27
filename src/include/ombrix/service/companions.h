#ifndef OMBRIX_SERVICE_COMPANIONS_H
#define OMBRIX_SERVICE_COMPANIONS_H

#include <string>
#include <string_view>

#include "ombrix/secret.h"

// The work of the companion commands, beside the fourteen of commands.h and
// under the same rules: a path already resolved from the database name, byte
// strings in, the command's plain result out; failures without an answer of
// their own are thrown as ombrix_core::Failure with nothing written; every write
// holds the database's write lock from before it reads the file until the
// new file is in place.
namespace ombrix_service {

// Removes the entry and logs REMOVE with the entry as it was. Status reply:
// success with the entry name as data, "entry_does_not_exist", or
// "db_error" when the database does not open.
ombrix_core::SecretString remove_entry(const std::string& path, std::string_view passphrase,
                         const std::string& entry_name);

// Moves an entry to a new name in one write (REMOVE of the old name, ADD of
// the new one with the same properties). Status reply: success with the new
// name as data, "entry_does_not_exist" (old name), "entry_already_exists"
// (new name), or "db_error".
ombrix_core::SecretString rename_entry(const std::string& path, std::string_view passphrase,
                         const std::string& old_name, const std::string& new_name);

// Seals the opened document, byte for byte, under a fresh salt and the key
// of `new_passphrase`. False, writing nothing, when `old_passphrase` does not
// open the database to one complete JSON text (as check_key) or there is no
// database.
bool change_passphrase(const std::string& path, std::string_view old_passphrase,
                       std::string_view new_passphrase);

// Reads only. Status reply: success with the entry's records in log order
// as data (see ombrix_data::entry_history_json), or "db_error" when the
// database does not open.
ombrix_core::SecretString entry_history(const std::string& path, std::string_view passphrase,
                          const std::string& entry_name);

}  // namespace ombrix_service

#endif
