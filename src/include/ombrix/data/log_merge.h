#ifndef OMBRIX_DATA_LOG_MERGE_H
#define OMBRIX_DATA_LOG_MERGE_H

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/record.h"

// Merging two copies of one database through their change logs, by record
// identity: a record is its id, whatever its parent id or position.
namespace ombrix_data {

// A merged document and whether the remote copy lacks what it holds.
struct MergedDocument {
  ombrix_core::SecretString text;
  bool push_pending = false;
};

// The records of a parsed document's "log" member, in order; none when it is
// missing or no array. Views into the document's parser. Throws
// DatabaseLoadError when a record holds an unknown action: the document
// does not load.
std::vector<RecordView> read_log(simdjson::dom::element document);

// Two logs compared by record identity, as Diff (data.h) describes it, on
// views: the shared beginning (`common`, each position's copy the one that
// the merge keeps), then each side's records after it, each id once, in log
// order. The views refer where the logs' views do.
struct DiffViews {
  std::vector<RecordView> common;
  std::vector<RecordView> left;
  std::vector<RecordView> right;
};
DiffViews diff_views(const std::vector<RecordView>& lho, const std::vector<RecordView>& rho);

// The order of the merged log after its shared beginning: ascending `t`
// (signed), then id (byte order).
bool merged_before(const RecordView& lho, const RecordView& rho);

// merge_order() and Database::append_log() of data.h, on views: the
// one-sided records of a comparison in the merged order; and `records`
// appended to `log`, each chained to the record before it (a record
// appended to an empty log keeps its own parent id). merge_logs() is these
// after diff_views().
std::vector<RecordView> merge_order(const DiffViews& compared);
void append_log(std::vector<RecordView>& log, const std::vector<RecordView>& records);

// Merges the local log with the remote one:
// - the shared beginning is the longest run of positions, from the first, at
//   which both logs hold the same id, each id once;
// - the rest is every other record of either log, each id once and none
//   whose id is in the shared beginning, in ascending order of `t` and, for
//   equal `t`, of id (byte order);
// - every record but the first is chained to the one before it (parent id);
// - where the two logs (or one log twice) hold different records under one
//   id, the one kept is the one whose text form without its parent id is
//   smaller in byte order, and of two that differ only in the parent id, the
//   one with the smaller parent id; so the result never depends on which
//   side is local, and merging it again with either input changes nothing;
// - the entries are the replay of the merged log, `edited` the `t` of its
//   last record (the epoch for an empty log), the name empty.
// push_pending is true exactly when the merged log differs from the remote
// log as a sequence of ids. `size_hint` is the room to reserve for the text:
// the sizes of the two documents together are always enough. The lists are
// taken by value and freed before the text is written. `passphrase_changed`
// is the merged document's time of its last passphrase change: the later of
// the two documents' (the epoch for none).
MergedDocument merge_logs(std::vector<RecordView> local, std::vector<RecordView> remote,
                          size_t size_hint, time_point passphrase_changed = {});

// A document's "passphrase_changed" member: the epoch when it has none.
time_point passphrase_changed_of(simdjson::dom::element document);

// merge_logs() of two document texts, with the later of their passphrase
// changes. Throws DatabaseLoadError when either
// is no database document (not JSON, or a record with an unknown action).
MergedDocument merge_documents(std::string_view local, std::string_view remote);

}  // namespace ombrix_data

#endif
