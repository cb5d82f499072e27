// Merging a remote copy into the local database through the two change logs.
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ombrix/data/data.h"
#include "ombrix/data/json.h"
#include "ombrix/encryption/encryption.h"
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

// Opens and loads a sealed document; false when it is no database document.
bool load_sealed(ombrix_enc::EncryptedMessage message, const ombrix_enc::Key& key,
                 ombrix_data::Database& database) {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (!ombrix_data::json::parse(parser, ombrix_enc::decrypt_message(std::move(message), key),
                                document)) {
    return false;
  }
  try {
    database = ombrix_data::load(document);
    return true;
  } catch (const ombrix_data::DatabaseLoadError&) {
    return false;
  }
}

// The records of two logs sorted as diff() sorts them, but moved out of the
// logs instead of copied: the merge drops both databases afterwards, and a
// vault used for years holds tens of thousands of records.
struct SplitLogs {
  std::vector<ombrix_data::LogLine> common;
  std::vector<ombrix_data::LogLine> left;
  std::vector<ombrix_data::LogLine> right;
};

SplitLogs split_logs(std::vector<ombrix_data::LogLine>& left_log,
                     std::vector<ombrix_data::LogLine>& right_log) {
  SplitLogs split;
  size_t common_count = 0;
  for (size_t i = 0; i < left_log.size(); ++i) {
    if (i < right_log.size() && right_log[i] == left_log[i]) {
      split.common.push_back(std::move(left_log[i]));
      ++common_count;
    } else {
      split.left.push_back(std::move(left_log[i]));
    }
  }
  for (size_t j = common_count; j < right_log.size(); ++j) {
    split.right.push_back(std::move(right_log[j]));
  }
  return split;
}

// Time order; equal times are ordered by id so that every device that merges
// the same records reaches the same log.
bool earlier(const ombrix_data::LogLine& lho, const ombrix_data::LogLine& rho) {
  if (lho.t != rho.t) return lho.t < rho.t;
  return lho.id < rho.id;
}

}  // namespace

std::string merge_db(const std::string& path, const std::string& passphrase,
                     const std::string& remote_passphrase, const std::string& salt_text,
                     const std::string& content_text) {
  // The remote copy is opened completely before the local file is touched.
  ombrix_enc::EncryptedMessage remote_message =
      ombrix_enc::message_from_string(decode_remote_text(content_text, "content"));
  std::string remote_salt = decode_remote_text(salt_text, "salt");
  // The merged file takes the remote salt, which must fill the salt field exactly.
  if (remote_salt.size() != ombrix_enc::SALT_BYTES) return kConflictReply;
  ombrix_enc::Key remote_key = ombrix_enc::derive_key(remote_passphrase, remote_salt);
  ombrix_data::Database remote;
  if (!load_sealed(std::move(remote_message), remote_key, remote)) return kConflictReply;

  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key local_key = ombrix_enc::derive_key(passphrase, storage.read_key_salt());
  ombrix_data::Database local;
  if (!load_sealed(storage.read(), local_key, local)) {
    throw std::runtime_error(
        "Could not open the local database: it is missing, damaged or the passphrase is wrong");
  }

  // The local database is the left side, the remote copy the right side.
  SplitLogs changes = split_logs(local.log, remote.log);
  const bool push_pending = !changes.left.empty();

  std::vector<ombrix_data::LogLine> one_sided = std::move(changes.right);
  one_sided.insert(one_sided.end(), std::make_move_iterator(changes.left.begin()),
                   std::make_move_iterator(changes.left.end()));
  std::sort(one_sided.begin(), one_sided.end(), earlier);

  // Appending the shared records and then the one-sided ones in one call
  // gives the same log as two calls, and replays it once instead of twice.
  std::vector<ombrix_data::LogLine> merged_log = std::move(changes.common);
  merged_log.insert(merged_log.end(), std::make_move_iterator(one_sided.begin()),
                    std::make_move_iterator(one_sided.end()));
  ombrix_data::Database merged;
  merged.append_log(std::move(merged_log));
  merged.write(storage, remote_key);
  return push_pending ? kPushPendingReply : kSuccessReply;
}

}  // namespace ombrix_service
