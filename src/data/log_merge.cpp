#include "ombrix/data/log_merge.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "ombrix/data/json.h"
#include "ombrix/data/text_form.h"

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

// The positions of ids, for one merge: open addressing over views into the
// records, so that adding an id allocates nothing.
class IdIndex {
 public:
  explicit IdIndex(size_t expected) {
    size_t capacity = 16;
    while (capacity < 2 * expected + 1) capacity <<= 1;
    slots_.resize(capacity);
  }

  // The position held for `id`, after holding `position` for it if it had
  // none; `added` tells which.
  size_t& find_or_add(std::string_view id, size_t position, bool& added) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>()(id) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = Slot{id, position, true};
        added = true;
        return slot.position;
      }
      if (slot.id == id) {
        added = false;
        return slot.position;
      }
    }
  }

  bool contains(std::string_view id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>()(id) & mask;; i = (i + 1) & mask) {
      if (!slots_[i].used) return false;
      if (slots_[i].id == id) return true;
    }
  }

 private:
  struct Slot {
    std::string_view id;
    size_t position = 0;
    bool used = false;
  };
  std::vector<Slot> slots_;
};

bool same_ids(const std::vector<RecordView>& lho, const std::vector<RecordView>& rho) {
  if (lho.size() != rho.size()) return false;
  for (size_t i = 0; i < lho.size(); ++i) {
    if (lho[i].id != rho[i].id) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<RecordView>> read_log(simdjson::dom::element document) {
  std::vector<RecordView> log;
  simdjson::dom::element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return log;
  simdjson::dom::array records = log_value.get_array().value_unsafe();
  log.reserve(records.size());
  for (simdjson::dom::element record : records) {
    log.emplace_back();
    if (!read_record(record, log.back())) return std::nullopt;
  }
  return log;
}

namespace {

// The merged log, chained; see merge_logs().
std::vector<RecordView> merged_log(const std::vector<RecordView>& local,
                                   const std::vector<RecordView>& remote) {
  size_t shared = 0;
  std::vector<RecordView> rest;
  {
    // The shared beginning. A legacy log may hold an id twice; the beginning
    // ends before a repeated id, so that each id stands in the merged log once.
    IdIndex shared_ids(std::min(local.size(), remote.size()));
    bool added = false;
    for (; shared < local.size() && shared < remote.size(); ++shared) {
      if (local[shared].id != remote[shared].id) break;
      shared_ids.find_or_add(local[shared].id, shared, added);
      if (!added) break;
    }

    // The rest: each id once, the records of both sides alike.
    rest.reserve(local.size() + remote.size() - 2 * shared);
    IdIndex rest_positions(local.size() + remote.size() - 2 * shared);
    const auto take = [&](const RecordView& record) {
      if (shared_ids.contains(record.id)) return;
      const size_t position = rest_positions.find_or_add(record.id, rest.size(), added);
      if (added) {
        rest.push_back(record);
      } else {
        rest[position] = kept(rest[position], record);
      }
    };
    for (size_t i = shared; i < local.size(); ++i) take(local[i]);
    for (size_t i = shared; i < remote.size(); ++i) take(remote[i]);
  }
  std::sort(rest.begin(), rest.end(), earlier);

  std::vector<RecordView> merged;
  merged.reserve(shared + rest.size());
  for (size_t i = 0; i < shared; ++i) merged.push_back(kept(local[i], remote[i]));
  merged.insert(merged.end(), rest.begin(), rest.end());
  // The whole log is chained; in a log this system wrote, the shared
  // beginning already is. A first record with nothing before it keeps its own
  // parent id.
  for (size_t i = 1; i < merged.size(); ++i) merged[i].parent_id = merged[i - 1].id;
  return merged;
}

}  // namespace

MergedDocument merge_logs(std::vector<RecordView> local, std::vector<RecordView> remote,
                          size_t size_hint) {
  const std::vector<RecordView> merged = merged_log(local, remote);
  MergedDocument result;
  result.push_pending = !same_ids(merged, remote);
  // The merged records are views into the documents, not into these lists:
  // they go before the text is written, which is when the most is held.
  std::vector<RecordView>().swap(local);
  std::vector<RecordView>().swap(remote);

  const std::vector<size_t> entries = replay(merged);
  DocumentWriter writer(merged.empty() ? time_point{} : merged.back().t, size_hint);
  for (size_t i : entries) writer.add_entry(merged[i].entry_name, merged[i].entry);
  for (const RecordView& record : merged) writer.add_record(record);
  result.text = writer.finish("");
  return result;
}

std::optional<MergedDocument> merge_documents(std::string_view local, std::string_view remote) {
  json::Parser local_parser;
  json::Parser remote_parser;
  simdjson::dom::element local_document;
  simdjson::dom::element remote_document;
  if (!json::parse(local_parser, local, local_document) ||
      !json::parse(remote_parser, remote, remote_document)) {
    return std::nullopt;
  }
  std::optional<std::vector<RecordView>> local_log = read_log(local_document);
  std::optional<std::vector<RecordView>> remote_log = read_log(remote_document);
  if (!local_log || !remote_log) return std::nullopt;
  return merge_logs(std::move(*local_log), std::move(*remote_log), local.size() + remote.size());
}

}  // namespace ombrix_data
