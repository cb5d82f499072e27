#ifndef OMBRIX_SERVICE_ENTRIES_H
#define OMBRIX_SERVICE_ENTRIES_H

#include <string>
#include <string_view>

#include "ombrix/secret.h"

// The entry commands: creating, changing and reading entries, each answered
// with a status reply exactly as scripts receive it. What all commands share
// is said in commands.h.
namespace ombrix_service {

// Status replies, exactly as scripts receive them.
ombrix_core::SecretString create_entry(const std::string& path, std::string_view passphrase,
                                  std::string_view entry_data);
ombrix_core::SecretString edit_entry(const std::string& path, std::string_view passphrase,
                                std::string_view entry_data);
ombrix_core::SecretString fetch_entry(const std::string& path, std::string_view passphrase,
                                 const std::string& entry_name);
ombrix_core::SecretString fetch_entries(const std::string& path, std::string_view passphrase);

}  // namespace ombrix_service

#endif
