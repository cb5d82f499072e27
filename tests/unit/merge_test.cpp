// The merge of two copies by record identity, as a function of two document
// texts: crafted logs for each rule, and properties on random logs.
#include "ombrix/data/log_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "object_model.h"
#include "ombrix/data/data.h"

namespace {

using ombrix_data::ADD;
using ombrix_data::Database;
using ombrix_data::DataEntry;
using ombrix_data::LOG_ACTION;
using ombrix_data::LogLine;
using ombrix_data::MergedDocument;
using ombrix_data::REMOVE;
using ombrix_data::UPDATE;

// The database of a document text; a refusal fails the test.
Database loaded(std::string_view text) {
  std::optional<Database> database = ombrix_data::try_load(text);
  EXPECT_TRUE(database.has_value()) << text;
  return database ? std::move(*database) : Database();
}

// The merge of two documents; a refusal fails the test.
MergedDocument merged_of(std::string_view local, std::string_view remote) {
  try {
    return ombrix_data::merge_documents(local, remote);
  } catch (const ombrix_data::DatabaseLoadError&) {
    ADD_FAILURE() << local << " with " << remote;
    return MergedDocument();
  }
}

// The entry of that name; its absence fails the test.
DataEntry entry_of(const Database& database, const std::string& name) {
  EXPECT_EQ(database.entries.count(name), 1u) << name;
  return database.entries.count(name) != 0 ? database.get_entry(name) : DataEntry();
}

LogLine record(const std::string& id, LOG_ACTION action, const std::string& name, int64_t t,
               const std::string& password = "", const std::string& parent = "") {
  LogLine line(parent, action, name, DataEntry(name, {{"password", ombrix_core::SecretString(password)}}));
  line.id = id;
  line.t = ombrix_data::time_point(std::chrono::microseconds(t));
  return line;
}

// Chains the records as the device that made them would have.
std::vector<LogLine> chained(std::vector<LogLine> log, const std::string& parent = "") {
  std::string previous = parent;
  for (LogLine& line : log) {
    line.parent_id = previous;
    previous = line.id;
  }
  return log;
}

// A document with the log; its name, time and entries are stale on purpose,
// since the merge reads the logs alone.
std::string document(const std::vector<LogLine>& log) {
  Database database("stale", ombrix_data::time_point(std::chrono::seconds(5)),
                    {{"stale", DataEntry("stale", {})}});
  database.log = log;
  return std::string(database.serialize());
}

// The merge as the data model's own operations describe it: diff(), the
// shared beginning appended, then the one-sided records in the merged order.
// merge_documents() works on views of the parsed documents instead of
// building every record; it must write exactly this.
std::string merged_by_the_model(std::string_view local, std::string_view remote) {
  const ombrix_data::Diff compared = ombrix_data::diff(loaded(local), loaded(remote));
  Database merged;
  merged.append_log(compared.common);
  merged.append_log(ombrix_data::merge_order(compared));
  return std::string(merged.serialize());
}

std::vector<std::string> ids_of(const std::vector<LogLine>& log) {
  std::vector<std::string> ids;
  for (const LogLine& line : log) ids.push_back(line.id);
  return ids;
}

std::vector<std::string> ids_of(std::string_view text) { return ids_of(loaded(text).log); }

// Checks what every merged document must be: chained, entries and edited
// time the replay of its log, no name.
void expect_well_formed(std::string_view text, const std::string& label) {
  const Database merged = loaded(text);
  for (size_t i = 1; i < merged.log.size(); ++i) {
    EXPECT_EQ(merged.log[i].parent_id, merged.log[i - 1].id) << label << " at " << i;
  }
  Database replayed;
  replayed.log = merged.log;
  ombrix_data::collapse_log(replayed);
  EXPECT_EQ(merged.entries, replayed.entries) << label;
  EXPECT_EQ(merged.edited, merged.log.empty() ? ombrix_data::time_point{} : merged.log.back().t)
      << label;
  EXPECT_EQ(merged.name, "") << label;
}

const LogLine A = record("a0", ADD, "mail", 10, "m0");
const LogLine B = record("b0", UPDATE, "mail", 20, "m1", "a0");
const LogLine C = record("c0", ADD, "bank", 30, "k0", "b0");
const LogLine D = record("d0", REMOVE, "mail", 25, "m0", "a0");
const LogLine E = record("e0", UPDATE, "bank", 15, "k1", "a0");

TEST(MergeTest, CraftedLogs) {
  LogLine c_after_d = C;
  c_after_d.parent_id = D.id;
  // One id, two contents: only hand-made logs hold this.
  LogLine b_other = B;
  b_other.entry.properties["password"] = "m1-other";
  LogLine tie_x = record("x0", UPDATE, "x", 40, "x", "");
  LogLine tie_w = record("w0", UPDATE, "w", 40, "w", "");

  struct Case {
    const char* label;
    std::vector<LogLine> local;
    std::vector<LogLine> remote;
    std::vector<std::string> ids;
    bool push_pending;
  };
  const std::vector<Case> cases = {
      {"both empty", {}, {}, {}, false},
      {"equal logs", chained({A, B, C}), chained({A, B, C}), {"a0", "b0", "c0"}, false},
      {"local is the beginning of remote", chained({A}), chained({A, B, C}), {"a0", "b0", "c0"},
       false},
      {"remote is the beginning of local", chained({A, B, C}), chained({A}), {"a0", "b0", "c0"},
       true},
      {"local empty", {}, chained({A, B}), {"a0", "b0"}, false},
      {"remote empty", chained({A, B}), {}, {"a0", "b0"}, true},
      // Both went on from A: the rest in order of t.
      {"diverged", chained({A, B, C}), chained({A, E, D}), {"a0", "e0", "b0", "d0", "c0"}, true},
      // The positional comparison lost D here.
      {"[A, B, C] against [A, D, C]", chained({A, B, C}), {A, D, c_after_d},
       {"a0", "b0", "d0", "c0"}, true},
      // The same records after the shared beginning, chained differently on
      // each side: each kept once.
      {"same records re-chained", chained({A, E, B, C}), chained({A, B, E, C}),
       {"a0", "e0", "b0", "c0"}, true},
      {"re-chained, remote already merged", chained({A, B, E}), chained({A, E, B}),
       {"a0", "e0", "b0"}, false},
      // Logs grown by the old merge hold records twice; each is kept once,
      // and a remote copy holding duplicates gets the cleaned log.
      {"local holds duplicates", chained({A, B, A, C, B}), chained({A, B}), {"a0", "b0", "c0"},
       true},
      {"both hold the same duplicates", chained({A, A, B}), chained({A, A, B}), {"a0", "b0"},
       true},
      {"remote holds duplicates", chained({A, B}), chained({A, B, B, A}), {"a0", "b0"}, true},
      // Equal times order by id, on both sides alike.
      {"equal t", chained({A, tie_x}), chained({A, tie_w}), {"a0", "w0", "x0"}, true},
      {"nothing shared", chained({C}), chained({A}), {"a0", "c0"}, true},
      {"one id, two contents", chained({A, B}), chained({A, b_other}), {"a0", "b0"}, false},
  };
  for (const Case& c : cases) {
    const std::string local = document(c.local);
    const std::string remote = document(c.remote);
    const MergedDocument merged = merged_of(local, remote);
    EXPECT_EQ(ids_of(merged.text), c.ids) << c.label;
    EXPECT_EQ(merged.push_pending, c.push_pending) << c.label;
    expect_well_formed(merged.text, c.label);
    // The same document whichever side is local.
    EXPECT_EQ(merged_of(remote, local).text, merged.text) << c.label;
    EXPECT_EQ(merged.text, merged_by_the_model(local, remote)) << c.label;
  }
}

TEST(MergeTest, LaterChangeDecidesTheEntry) {
  // Both sides changed "mail" after A; the later change wins, a removal too.
  const MergedDocument removed =
      merged_of(document(chained({A, B})), document(chained({A, D})));
  EXPECT_EQ(ombrix_data::entry_keys(loaded(removed.text)), std::vector<std::string>{});
  const MergedDocument updated = merged_of(
      document(chained({A, record("f0", UPDATE, "mail", 30, "late")})),
      document(chained({A, D})));
  EXPECT_EQ(entry_of(loaded(updated.text), "mail").properties.at("password"), "late");
  EXPECT_EQ(loaded(updated.text).edited, ombrix_data::time_point(std::chrono::microseconds(30)));
}

TEST(MergeTest, OneIdWithTwoContentsKeepsTheSmallerText) {
  LogLine mine = record("b0", UPDATE, "mail", 20, "bbb", "a0");
  LogLine theirs = record("b0", UPDATE, "mail", 20, "aaa", "a0");
  // Content decides before the parent id: a larger parent does not matter.
  theirs.parent_id = "zz";
  for (const auto& sides : {std::make_pair(mine, theirs), std::make_pair(theirs, mine)}) {
    const MergedDocument merged = merged_of(document(chained({A, C, sides.first}, "")),
                                                               document(chained({A, sides.second})));
    const Database result = loaded(merged.text);
    EXPECT_EQ(entry_of(result, "mail").properties.at("password"), "aaa");
    EXPECT_EQ(ids_of(result.log), (std::vector<std::string>{"a0", "b0", "c0"}));
  }
  // Differing only in the parent id, the first record keeps the smaller one.
  LogLine first = record("a0", ADD, "mail", 10, "m0", "p2");
  LogLine same_but_parent = first;
  same_but_parent.parent_id = "p1";
  EXPECT_EQ(loaded(merged_of(document({first}),
                                                           document({same_but_parent})).text)
                .log[0]
                .parent_id,
            "p1");
}

TEST(MergeTest, RefusesWhatLoadRefuses) {
  const std::string good = document(chained({A}));
  for (const std::string& bad : {std::string(""), std::string("{"),
                                 std::string("{\"log\": [{\"action\": \"MOVE\"}]}")}) {
    EXPECT_THROW(ombrix_data::merge_documents(good, bad), ombrix_data::DatabaseLoadError) << bad;
    EXPECT_THROW(ombrix_data::merge_documents(bad, good), ombrix_data::DatabaseLoadError) << bad;
  }
}

// ------------------------------------------------------------ random logs

// Random logs over a small set of records, so that the two sides share,
// repeat, re-chain and reorder records, with equal times and, now and then,
// one id holding two contents.
class LogMaker {
 public:
  explicit LogMaker(uint64_t seed) : random_(seed) {}

  std::pair<std::vector<LogLine>, std::vector<LogLine>> pair() {
    std::vector<LogLine> pool;
    const size_t size = 1 + pick(10);
    for (size_t i = 0; i < size; ++i) {
      pool.push_back(record("r" + std::to_string(i), static_cast<LOG_ACTION>(pick(3)),
                            std::string(1, static_cast<char>('a' + pick(3))),
                            static_cast<int64_t>(pick(6)) - 1, std::to_string(pick(4))));
      if (pick(8) == 0) {
        LogLine other = pool.back();
        other.entry.properties["password"] = "other" + std::to_string(pick(3));
        other.t += std::chrono::microseconds(pick(2));
        pool.push_back(other);
      }
    }
    std::shuffle(pool.begin(), pool.end(), random_);
    const size_t shared = pick(pool.size() + 1);
    std::vector<LogLine> left(pool.begin(), pool.begin() + shared);
    std::vector<LogLine> right = left;
    extend(left, pool);
    extend(right, pool);
    return {link(std::move(left)), link(std::move(right))};
  }

 private:
  size_t pick(size_t below) { return static_cast<size_t>(random_() % below); }

  void extend(std::vector<LogLine>& log, const std::vector<LogLine>& pool) {
    const size_t more = pick(pool.size() + 2);
    for (size_t i = 0; i < more; ++i) log.push_back(pool[pick(pool.size())]);
  }

  // Mostly chained as a device makes them, sometimes with stray parents.
  std::vector<LogLine> link(std::vector<LogLine> log) {
    for (size_t i = 0; i < log.size(); ++i) {
      const size_t how = pick(10);
      if (how == 0) {
        log[i].parent_id = "stray" + std::to_string(pick(3));
      } else if (how > 1) {
        log[i].parent_id = i == 0 ? "" : log[i - 1].id;
      }
    }
    return log;
  }

  std::mt19937_64 random_;
};

TEST(MergeTest, PropertiesOnRandomLogs) {
  LogMaker maker(20261215);
  for (int round = 0; round < 3000; ++round) {
    const auto logs = maker.pair();
    const std::string a = document(logs.first);
    const std::string b = document(logs.second);
    const std::string label = "round " + std::to_string(round) + "\n" + a + "\n" + b;
    const MergedDocument merged = merged_of(a, b);

    // Every id of either side once.
    std::vector<std::string> ids = ids_of(merged.text);
    std::set<std::string> expected;
    for (const auto* log : {&logs.first, &logs.second}) {
      for (const LogLine& line : *log) expected.insert(line.id);
    }
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, std::vector<std::string>(expected.begin(), expected.end())) << label;
    expect_well_formed(merged.text, label);

    // The same whichever side is local, and what the model's own
    // operations write.
    ASSERT_EQ(merged_of(b, a).text, merged.text) << label;
    ASSERT_EQ(merged.text, merged_by_the_model(a, b)) << label;

    // Merging the result with either side changes nothing, and a side that
    // takes the result in has nothing to push.
    for (const std::string* side : {&a, &b}) {
      const MergedDocument taken = merged_of(*side, merged.text);
      ASSERT_EQ(taken.text, merged.text) << label;
      ASSERT_FALSE(taken.push_pending) << label;
      ASSERT_EQ(merged_of(merged.text, *side).text, merged.text) << label;
    }
    EXPECT_EQ(merged.push_pending, ids != ids_of(b)) << label;
  }
}

}  // namespace
