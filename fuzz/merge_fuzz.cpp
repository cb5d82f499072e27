// Fuzzes the merge of two copies. The input describes two logs over a small
// set of records (ids, times, actions, entries and parent ids from the
// input), so that the two sides share, repeat, re-chain and reorder records
// and hold one id with two contents.
//
// Properties: every id of either log is in the merged log exactly once; the
// merged log is chained; the merged document is the same whichever side is
// local; merging it with either input gives it back unchanged, with nothing
// to push when it is the remote side.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "object_model.h"
#include "ombrix/data/data.h"
#include "ombrix/data/log_merge.h"

namespace {

using ombrix_data::LogLine;

// Up to `most` pieces of text that need escaping or not; always valid UTF-8.
std::string text(FuzzedDataProvider& input, size_t most) {
  static const char* const pieces[] = {"a", "b", "\"", "\\", "\n", "\xc3\xa9"};
  std::string out;
  const size_t count = input.ConsumeIntegralInRange<size_t>(0, most);
  for (size_t i = 0; i < count; ++i) out += pieces[input.ConsumeIntegralInRange(0, 5)];
  return out;
}

LogLine make_record(FuzzedDataProvider& input) {
  const std::string name = text(input, 2);
  ombrix_data::DataEntry entry(name, {{"password", ombrix_core::SecretString(text(input, 2))}});
  entry.edited = ombrix_data::time_point(
      std::chrono::microseconds(input.ConsumeIntegralInRange<int64_t>(-2, 2)));
  LogLine line("", static_cast<ombrix_data::LOG_ACTION>(input.ConsumeIntegralInRange(0, 2)),
               name, entry);
  line.id = std::string(1, static_cast<char>('a' + input.ConsumeIntegralInRange(0, 15)));
  line.t = ombrix_data::time_point(
      std::chrono::microseconds(input.ConsumeIntegralInRange<int64_t>(-3, 3)));
  return line;
}

std::vector<LogLine> make_log(FuzzedDataProvider& input, const std::vector<LogLine>& pool) {
  std::vector<LogLine> log;
  const size_t length = input.ConsumeIntegralInRange<size_t>(0, 24);
  for (size_t i = 0; i < length && !pool.empty(); ++i) {
    log.push_back(pool[input.ConsumeIntegralInRange<size_t>(0, pool.size() - 1)]);
    // Chained as a device makes them, or a stray parent.
    if (input.ConsumeBool()) {
      log.back().parent_id = i == 0 ? "" : log[i - 1].id;
    } else {
      log.back().parent_id = text(input, 1);
    }
  }
  return log;
}

std::string document(const std::vector<LogLine>& log) {
  ombrix_data::Database database;
  database.log = log;
  return std::string(database.serialize());
}

// The merge of two documents this system wrote, which always loads.
ombrix_data::MergedDocument merged_of(std::string_view local, std::string_view remote) {
  std::optional<ombrix_data::MergedDocument> merged;
  try {
    merged = ombrix_data::merge_documents(local, remote);
  } catch (const ombrix_data::DatabaseLoadError&) {
  }
  FUZZ_CHECK(merged.has_value());
  return std::move(*merged);
}

std::vector<std::string> ids_of(std::string_view text) {
  std::vector<std::string> ids;
  const std::optional<ombrix_data::Database> database = ombrix_data::try_load(text);
  FUZZ_CHECK(database.has_value());
  for (const LogLine& line : database->log) ids.push_back(line.id);
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<LogLine> pool;
  const size_t pool_size = input.ConsumeIntegralInRange<size_t>(0, 12);
  for (size_t i = 0; i < pool_size; ++i) pool.push_back(make_record(input));
  // Both logs start alike for a while, as copies of one database do.
  std::vector<LogLine> shared = make_log(input, pool);
  std::vector<LogLine> local = shared;
  std::vector<LogLine> remote = shared;
  for (const LogLine& line : make_log(input, pool)) local.push_back(line);
  for (const LogLine& line : make_log(input, pool)) remote.push_back(line);

  const std::string a = document(local);
  const std::string b = document(remote);
  const ombrix_data::MergedDocument merged = merged_of(a, b);

  std::vector<std::string> ids = ids_of(merged.text);
  std::set<std::string> expected;
  for (const LogLine& line : local) expected.insert(line.id);
  for (const LogLine& line : remote) expected.insert(line.id);
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  FUZZ_CHECK(sorted == std::vector<std::string>(expected.begin(), expected.end()));

  const std::optional<ombrix_data::Database> loaded = ombrix_data::try_load(merged.text);
  FUZZ_CHECK(loaded.has_value());
  const ombrix_data::Database& result = *loaded;
  for (size_t i = 1; i < result.log.size(); ++i) {
    FUZZ_CHECK(result.log[i].parent_id == result.log[i - 1].id);
  }
  FUZZ_CHECK(merged.push_pending == (ids != ids_of(b)));
  FUZZ_CHECK(merged_of(b, a).text == merged.text);
  for (const std::string* side : {&a, &b}) {
    const ombrix_data::MergedDocument taken = merged_of(*side, merged.text);
    FUZZ_CHECK(taken.text == merged.text);
    FUZZ_CHECK(!taken.push_pending);
    FUZZ_CHECK(merged_of(merged.text, *side).text == merged.text);
  }
  return 0;
}
