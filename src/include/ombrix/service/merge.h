#ifndef OMBRIX_SERVICE_MERGE_H
#define OMBRIX_SERVICE_MERGE_H

#include <string>
#include <string_view>

#include "ombrix/text_source.h"

// Merging a remote copy into the local database through the two change logs.
// What all commands share is said in commands.h.
namespace ombrix_service {

// Merges the remote copy into the local database and answers the merge reply.
// The result is written under the remote key and salt, unless the local
// database's passphrase was changed later than the remote copy's: then under
// the local ones, with "push_pending" true.
// Throws (writing nothing) when the texts are not Base64 or the local
// database does not open.
std::string merge_db(const std::string& path, std::string_view passphrase,
                     std::string_view remote_passphrase, const std::string& salt_text,
                     const ombrix_core::TextSource& content_text);

}  // namespace ombrix_service

#endif
