// Merging a remote copy into the local database through the two change logs.
#include <optional>
#include <utility>
#include <vector>

#include "ombrix/data/data.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/data/json.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/failure.h"
#include "ombrix/service/merge.h"
#include "ombrix/service/opening.h"

namespace ombrix_service {

namespace {

const char kConflictReply[] =
    "{\"passphrase_conflict\": true, \"push_pending\": false, \"status\": \"error\"}";
const char kSuccessReply[] =
    "{\"passphrase_conflict\": false, \"push_pending\": false, \"status\": \"success\"}";
const char kPushPendingReply[] =
    "{\"passphrase_conflict\": false, \"push_pending\": true, \"status\": \"success\"}";

}  // namespace

// The shell around merge_logs(), which is the data model's merge (diff, then
// append_log of the shared beginning, then append_log of the one-sided
// records in merged order) on views of the two parsed logs: key derivations,
// the opening of both copies and the one write. The remote copy is opened completely before the
// local file is touched.
std::string merge_db(const std::string& path, std::string_view passphrase,
                     std::string_view remote_passphrase, const std::string& salt_text,
                     const ombrix_core::TextSource& content_text) {
  ombrix_enc::EncryptedMessage remote_message = decode_remote_message(content_text);
  std::string remote_salt = decode_remote_text(salt_text, "salt");
  // The merged file takes the remote salt, which must fill the salt field exactly.
  if (remote_salt.size() != ombrix_enc::SALT_BYTES) return kConflictReply;
  ombrix_enc::Key remote_key = ombrix_enc::derive_key(remote_passphrase, remote_salt);
  // The records stay in the two parsers, which hold the opened texts'
  // strings until the merged document is written.
  ombrix_data::json::Parser remote_parser;
  std::vector<ombrix_data::RecordView> remote_log;
  size_t remote_size = 0;
  ombrix_data::time_point remote_changed;
  switch (open_log(std::move(remote_message), remote_key, remote_parser, remote_log,
                   remote_size, remote_changed)) {
    case LogOpening::kOpened:
      break;
    case LogOpening::kNotOpened:
      return kConflictReply;
    case LogOpening::kNoDocument:
      throw ombrix_core::Failure(ombrix_core::FailureKind::kRemoteDocument,
                            "The remote copy opened but holds no database document; "
                            "nothing was written");
  }

  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key local_key;
  std::optional<ombrix_storage::WriteLock> lock = lock_with_key(storage, passphrase, local_key);
  ombrix_data::json::Parser local_parser;
  std::vector<ombrix_data::RecordView> local_log;
  size_t local_size = 0;
  ombrix_data::time_point local_changed;
  if (!lock || open_log(storage.read(), local_key, local_parser, local_log, local_size,
                        local_changed) != LogOpening::kOpened) {
    throw ombrix_core::Failure(
        ombrix_core::FailureKind::kLocalDatabase,
        "Could not open the local database: it is missing, damaged or the passphrase is wrong");
  }

  // The passphrase changed last wins: a remote copy pulled before a change
  // made here must not bring the old passphrase back. The merge then stays
  // under the local key and salt, and the next push carries them.
  const bool keep_local_key = local_changed > remote_changed;
  ombrix_data::MergedDocument merged =
      ombrix_data::merge_logs(std::move(local_log), std::move(remote_log), local_size + remote_size,
                              std::max(local_changed, remote_changed));
  storage.write(*lock, std::move(merged.text), keep_local_key ? local_key : remote_key);
  return merged.push_pending || keep_local_key ? kPushPendingReply : kSuccessReply;
}

}  // namespace ombrix_service
