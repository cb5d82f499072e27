#ifndef OMBRIX_SERVICE_LIFECYCLE_H
#define OMBRIX_SERVICE_LIFECYCLE_H

#include <string>
#include <string_view>

// Making a new database and checking a passphrase against one. What all
// commands share is said in commands.h.
namespace ombrix_service {

// Stores a new, empty database under `passphrase` with a new salt.
void create_db(const std::string& path, std::string_view passphrase);

// Whether `passphrase` opens the file to one complete JSON text.
bool check_key(const std::string& path, std::string_view passphrase);

}  // namespace ombrix_service

#endif
