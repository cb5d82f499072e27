#include "ombrix/data/merge.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ombrix/data/errors.h"
#include "ombrix/data/json.h"

namespace ombrix_data {

namespace {

// Of two records with one id, the one that every merge keeps, whichever side
// it came from and wherever it stood: the smaller text form written without
// the parent id, and of two that differ only there, the smaller parent id.
// The parent id comes last because the merge re-chains the record anyway;
// were it compared first, a record's content could change with its position.
const RecordView& kept(const RecordView& lho, const RecordView& rho) {
  RecordView left = lho;
  RecordView right = rho;
  left.parent_id = right.parent_id = std::string_view();
  int order = compare_text(left, right);
  if (order == 0) order = lho.parent_id.compare(rho.parent_id);
  return order <= 0 ? lho : rho;
}

bool earlier(const RecordView& lho, const RecordView& rho) {
  if (lho.t != rho.t) return lho.t < rho.t;
  return lho.id < rho.id;
}

bool same_ids(const std::vector<RecordView>& lho, const std::vector<RecordView>& rho) {
  if (lho.size() != rho.size()) return false;
  for (size_t i = 0; i < lho.size(); ++i) {
    if (lho[i].id != rho[i].id) return false;
  }
  return true;
}

}  // namespace

std::vector<RecordView> read_log(simdjson::dom::element document) {
  std::vector<RecordView> log;
  simdjson::dom::element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return log;
  simdjson::dom::array records = log_value.get_array().value_unsafe();
  log.reserve(records.size());
  for (simdjson::dom::element record : records) log.push_back(read_record(record));
  return log;
}

MergedDocument merge_logs(const std::vector<RecordView>& local,
                          const std::vector<RecordView>& remote) {
  std::vector<RecordView> merged;
  merged.reserve(std::max(local.size(), remote.size()));

  // The shared beginning. A legacy log may hold an id twice; the beginning
  // ends before a repeated id, so that each id stands in the merged log once.
  std::unordered_set<std::string_view> shared_ids;
  shared_ids.reserve(std::min(local.size(), remote.size()));
  size_t shared = 0;
  while (shared < local.size() && shared < remote.size() &&
         local[shared].id == remote[shared].id && shared_ids.insert(local[shared].id).second) {
    merged.push_back(kept(local[shared], remote[shared]));
    ++shared;
  }

  // The rest: each id once, the records of both sides alike.
  std::vector<RecordView> rest;
  std::unordered_map<std::string_view, size_t> rest_positions;
  rest_positions.reserve(local.size() + remote.size() - 2 * shared);
  const auto take = [&](const RecordView& record) {
    if (shared_ids.count(record.id) != 0) return;
    const auto found = rest_positions.emplace(record.id, rest.size());
    if (found.second) {
      rest.push_back(record);
    } else {
      RecordView& held = rest[found.first->second];
      held = kept(held, record);
    }
  };
  for (size_t i = shared; i < local.size(); ++i) take(local[i]);
  for (size_t i = shared; i < remote.size(); ++i) take(remote[i]);
  std::sort(rest.begin(), rest.end(), earlier);

  merged.insert(merged.end(), rest.begin(), rest.end());
  // The whole log is chained; in a log this system wrote, the shared
  // beginning already is. A first record with nothing before it keeps its own
  // parent id.
  for (size_t i = 1; i < merged.size(); ++i) merged[i].parent_id = merged[i - 1].id;

  MergedDocument result;
  result.push_pending = !same_ids(merged, remote);

  const std::vector<size_t> entries = replay(merged);
  size_t size_hint = 64;
  for (size_t i : entries) size_hint += estimated_size(merged[i]);
  for (const RecordView& record : merged) size_hint += estimated_size(record);
  DocumentWriter writer(merged.empty() ? time_point{} : merged.back().t, size_hint);
  for (size_t i : entries) writer.add_entry(merged[i].entry_name, merged[i].entry);
  for (const RecordView& record : merged) writer.add_record(record);
  result.text = writer.finish("");
  return result;
}

MergedDocument merge_documents(const std::string& local, const std::string& remote) {
  simdjson::dom::parser local_parser;
  simdjson::dom::parser remote_parser;
  simdjson::dom::element local_document;
  simdjson::dom::element remote_document;
  if (!json::parse(local_parser, local, local_document) ||
      !json::parse(remote_parser, remote, remote_document)) {
    throw DatabaseLoadError();
  }
  return merge_logs(read_log(local_document), read_log(remote_document));
}

}  // namespace ombrix_data
