// Merging a remote copy into the local database through the two change logs.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ombrix/data/data.h"
#include "ombrix/data/document.h"
#include "ombrix/data/json.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/failure.h"
#include "ombrix/service/commands.h"
#include "ombrix/service/opening.h"

namespace ombrix_service {

namespace {

const char kConflictReply[] =
    "{\"passphrase_conflict\": true, \"push_pending\": false, \"status\": \"error\"}";
const char kSuccessReply[] =
    "{\"passphrase_conflict\": false, \"push_pending\": false, \"status\": \"success\"}";
const char kPushPendingReply[] =
    "{\"passphrase_conflict\": false, \"push_pending\": true, \"status\": \"success\"}";

// Opens a sealed document, parses it into `parser` and reads its log
// without building records; false when it is no database document (the
// cases in which load() refuses it).
bool open_log(ombrix_enc::EncryptedMessage message, const ombrix_enc::Key& key,
              simdjson::dom::parser& parser, std::vector<ombrix_data::ParsedRecord>& log) {
  simdjson::dom::element document;
  if (!ombrix_data::json::parse(parser, ombrix_enc::decrypt_message(std::move(message), key),
                                document)) {
    return false;
  }
  try {
    log = ombrix_data::read_parsed_log(document);
    return true;
  } catch (const ombrix_data::DatabaseLoadError&) {
    return false;
  }
}

// The records of the two logs sorted as diff() sorts them into shared and
// one-sided ones: same positions, same record equality.
struct SplitLogs {
  std::vector<ombrix_data::ParsedRecord> common;
  std::vector<ombrix_data::ParsedRecord> left;
  std::vector<ombrix_data::ParsedRecord> right;
};

SplitLogs split_logs(const std::vector<ombrix_data::ParsedRecord>& left_log,
                     const std::vector<ombrix_data::ParsedRecord>& right_log) {
  SplitLogs split;
  size_t common_count = 0;
  for (size_t i = 0; i < left_log.size(); ++i) {
    if (i < right_log.size() && right_log[i] == left_log[i]) {
      split.common.push_back(left_log[i]);
      ++common_count;
    } else {
      split.left.push_back(left_log[i]);
    }
  }
  for (size_t j = common_count; j < right_log.size(); ++j) split.right.push_back(right_log[j]);
  return split;
}

// Time order; equal times are ordered by id so that every device that merges
// the same records reaches the same log.
bool earlier(const ombrix_data::ParsedRecord& lho, const ombrix_data::ParsedRecord& rho) {
  if (lho.t != rho.t) return lho.t < rho.t;
  return lho.id < rho.id;
}

}  // namespace

std::string merge_db(const std::string& path, const std::string& passphrase,
                     const std::string& remote_passphrase, const std::string& salt_text,
                     std::string content_text) {
  // The remote copy is opened completely before the local file is touched.
  ombrix_enc::EncryptedMessage remote_message =
      ombrix_enc::message_from_string(decode_remote_text(std::move(content_text), "content"));
  std::string remote_salt = decode_remote_text(salt_text, "salt");
  // The merged file takes the remote salt, which must fill the salt field exactly.
  if (remote_salt.size() != ombrix_enc::SALT_BYTES) return kConflictReply;
  ombrix_enc::Key remote_key = ombrix_enc::derive_key(remote_passphrase, remote_salt);
  // Both documents stay parsed until the merged one is written: the merge
  // compares, sorts and writes their records where they stand instead of
  // building tens of thousands of record objects.
  simdjson::dom::parser remote_parser;
  std::vector<ombrix_data::ParsedRecord> remote_log;
  if (!open_log(std::move(remote_message), remote_key, remote_parser, remote_log)) {
    return kConflictReply;
  }

  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key local_key("", "");
  std::optional<ombrix_storage::WriteLock> lock = lock_with_key(storage, passphrase, local_key);
  simdjson::dom::parser local_parser;
  std::vector<ombrix_data::ParsedRecord> local_log;
  if (!lock || !open_log(storage.read(), local_key, local_parser, local_log)) {
    throw ombrix::Failure(
        ombrix::FailureKind::kLocalDatabase,
        "Could not open the local database: it is missing, damaged or the passphrase is wrong");
  }

  // The local database is the left side, the remote copy the right side.
  SplitLogs changes = split_logs(local_log, remote_log);
  const bool push_pending = !changes.left.empty();

  std::vector<ombrix_data::ParsedRecord> one_sided = std::move(changes.right);
  one_sided.insert(one_sided.end(), changes.left.begin(), changes.left.end());
  std::sort(one_sided.begin(), one_sided.end(), earlier);

  // The merged database is a new one after append_log() of the shared
  // records and then of the one-sided ones, which gives the same log as one
  // append_log() of both lists.
  std::vector<ombrix_data::ParsedRecord> merged_log = std::move(changes.common);
  merged_log.insert(merged_log.end(), one_sided.begin(), one_sided.end());
  storage.write(*lock, ombrix_data::serialize_appended_log(merged_log), remote_key);
  return push_pending ? kPushPendingReply : kSuccessReply;
}

}  // namespace ombrix_service
