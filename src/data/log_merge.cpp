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

std::vector<RecordView> read_log(simdjson::dom::element document) {
  std::vector<RecordView> log;
  simdjson::dom::element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return log;
  simdjson::dom::array records = log_value.get_array().value_unsafe();
  log.reserve(records.size());
  for (simdjson::dom::element record : records) log.push_back(read_record(record));
  return log;
}

DiffViews diff_views(const std::vector<RecordView>& lho, const std::vector<RecordView>& rho) {
  DiffViews result;
  size_t shared = 0;
  // The shared beginning. A legacy log may hold an id twice; the beginning
  // ends before a repeated id, so that each id stands in the merged log once.
  IdIndex shared_ids(std::min(lho.size(), rho.size()));
  bool added = false;
  for (; shared < lho.size() && shared < rho.size(); ++shared) {
    if (lho[shared].id != rho[shared].id) break;
    shared_ids.find_or_add(lho[shared].id, shared, added);
    if (!added) break;
  }
  result.common.reserve(shared);
  for (size_t i = 0; i < shared; ++i) result.common.push_back(kept(lho[i], rho[i]));

  // The rest: each id once, the records of both sides alike; an id is the
  // left side's when the left log holds it.
  const size_t rest_size = lho.size() + rho.size() - 2 * shared;
  IdIndex positions(rest_size);
  const auto take = [&](std::vector<RecordView>& side, const RecordView& record) {
    if (shared_ids.contains(record.id)) return;
    const size_t found = positions.find_or_add(
        record.id, (&side == &result.left ? 0 : size_t{1} << 63) | side.size(), added);
    if (added) {
      side.push_back(record);
      return;
    }
    std::vector<RecordView>& holder = (found >> 63) == 0 ? result.left : result.right;
    RecordView& held = holder[found & ~(size_t{1} << 63)];
    held = kept(held, record);
  };
  for (size_t i = shared; i < lho.size(); ++i) take(result.left, lho[i]);
  for (size_t i = shared; i < rho.size(); ++i) take(result.right, rho[i]);
  return result;
}

bool merged_before(const RecordView& lho, const RecordView& rho) { return earlier(lho, rho); }

std::vector<RecordView> merge_order(const DiffViews& compared) {
  std::vector<RecordView> rest;
  rest.reserve(compared.left.size() + compared.right.size());
  rest.insert(rest.end(), compared.left.begin(), compared.left.end());
  rest.insert(rest.end(), compared.right.begin(), compared.right.end());
  // Each id once: the order is total.
  std::sort(rest.begin(), rest.end(), earlier);
  return rest;
}

void append_log(std::vector<RecordView>& log, const std::vector<RecordView>& records) {
  log.reserve(log.size() + records.size());
  for (const RecordView& record : records) {
    log.push_back(record);
    if (log.size() > 1) log.back().parent_id = log[log.size() - 2].id;
  }
}

namespace {

// The merged log as the data model's merge is made: diff(), the shared
// beginning appended to an empty log, then the one-sided records in merged
// order; on views, which build no record (bench/findings.md).
std::vector<RecordView> merged_log(const std::vector<RecordView>& local,
                                   const std::vector<RecordView>& remote) {
  const DiffViews compared = diff_views(local, remote);
  std::vector<RecordView> merged;
  append_log(merged, compared.common);
  append_log(merged, merge_order(compared));
  return merged;
}

}  // namespace

time_point passphrase_changed_of(simdjson::dom::element document) {
  simdjson::dom::element value;
  if (!json::find_member(document, "passphrase_changed", value) || !value.is_string()) {
    return time_point{};
  }
  return parse_time(value.get_string().value_unsafe());
}

MergedDocument merge_logs(std::vector<RecordView> local, std::vector<RecordView> remote,
                          size_t size_hint, time_point passphrase_changed) {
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
  result.text = writer.finish("", passphrase_changed);
  return result;
}

MergedDocument merge_documents(std::string_view local, std::string_view remote) {
  json::Parser local_parser;
  json::Parser remote_parser;
  simdjson::dom::element local_document;
  simdjson::dom::element remote_document;
  if (!json::parse(local_parser, local, local_document) ||
      !json::parse(remote_parser, remote, remote_document)) {
    throw DatabaseLoadError();
  }
  return merge_logs(read_log(local_document), read_log(remote_document),
                    local.size() + remote.size(),
                    std::max(passphrase_changed_of(local_document),
                             passphrase_changed_of(remote_document)));
}

}  // namespace ombrix_data
