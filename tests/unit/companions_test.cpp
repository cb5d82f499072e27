// The data-model parts of the companion commands: renaming an entry and
// reading one entry's history from a log.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "object_model.h"
#include "ombrix/data/data.h"
#include "ombrix/data/history.h"
#include "ombrix/data/json.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/data/record.h"

namespace {

using ombrix_data::Database;
using ombrix_data::DataEntry;

// The log holds three records because adding writes one and renaming writes two. A rename is
// therefore visible in the log as an ordinary REMOVE followed by an ADD, not as an action of its
// own.
TEST(RenameEntryTest, LogsRemoveOfOldThenAddOfNewWithSameProperties) {
  Database database;
  DataEntry mail("mail", {{"password", "pw"}, {"username", "ada"}});
  mail.edited = ombrix_data::time_point(std::chrono::microseconds(42));
  database.add_data_entry(mail);
  database.rename_entry("mail", "post");

  ASSERT_EQ(database.log.size(), 3u);
  const ombrix_data::LogLine& removal = database.log[1];
  const ombrix_data::LogLine& addition = database.log[2];
  EXPECT_EQ(removal.action, ombrix_data::REMOVE);
  EXPECT_EQ(removal.entry_name, "mail");
  // Equality between entries leaves out the edited time, which is why the time is compared on its
  // own for the addition below.
  EXPECT_EQ(removal.entry, mail);
  EXPECT_EQ(addition.action, ombrix_data::ADD);
  EXPECT_EQ(addition.entry_name, "post");
  EXPECT_EQ(addition.entry.properties, mail.properties);
  EXPECT_EQ(addition.entry.edited, mail.edited);
  // The two halves are chained: the ADD names the REMOVE as its parent, so their order can be
  // followed by id as well as by position.
  EXPECT_EQ(addition.parent_id, removal.id);
  EXPECT_EQ(ombrix_data::entry_keys(database), std::vector<std::string>{"post"});
  EXPECT_EQ(database.get_entry("post").name, "post");
}

TEST(RenameEntryTest, RefusesWithoutAnyChange) {
  Database database;
  database.add_data_entry(DataEntry("a", {{"password", "1"}}));
  database.add_data_entry(DataEntry("b", {{"password", "2"}}));
  // The serialized text contains the record ids and the times, so comparing it at the end would
  // also reveal an extra log record or a touched edited time, which equality between databases can
  // miss.
  const ombrix_core::SecretString before = database.serialize();
  EXPECT_THROW(database.rename_entry("missing", "c"), ombrix_data::EntryDoesNotExist);
  // A missing old name is reported before a taken new one.
  EXPECT_THROW(database.rename_entry("missing", "b"), ombrix_data::EntryDoesNotExist);
  EXPECT_THROW(database.rename_entry("a", "b"), ombrix_data::EntryAlreadyExists);
  // Renaming an entry to its own name is refused too, since that name is already taken, by the
  // entry itself.
  EXPECT_THROW(database.rename_entry("a", "a"), ombrix_data::EntryAlreadyExists);
  EXPECT_EQ(database.serialize(), before);
}

// The parser has to outlive the parsed element, which points into its memory; the history text is
// built before the parser goes out of scope. The check is an EXPECT because an ASSERT cannot be
// used in a function that returns a value.
ombrix_core::SecretString history_of(const std::string& document, const std::string& name) {
  ombrix_data::json::Parser parser;
  simdjson::dom::element parsed;
  EXPECT_TRUE(ombrix_data::json::parse(parser, document, parsed));
  return ombrix_data::entry_history_json(ombrix_data::read_log(parsed), name);
}

TEST(EntryHistoryTest, ListsTheNamesRecordsInLogOrderInTheDocumentsTextForm) {
  // The records are picked to separate similar rules. "ab" must not match "a", so names are
  // compared whole. The last record has time 9 but follows time 13, so log order counts and not
  // time order. Absent edited times and properties come out as "0" and {}, and "z" is written
  // after "password" although it was read first.
  const std::string document =
      "{\"log\": ["
      "{\"action\": \"ADD\", \"entry\": {\"name\": \"a\", \"properties\": {\"password\": \"1\"}},"
      " \"entry_name\": \"a\", \"id\": \"1\", \"t\": \"10\"},"
      "{\"action\": \"ADD\", \"entry\": {\"name\": \"ab\"}, \"entry_name\": \"ab\", \"t\": \"11\"},"
      "{\"action\": \"UPDATE\", \"entry\": {\"name\": \"a\", \"edited\": \"5\","
      " \"properties\": {\"z\": \"\\n\", \"password\": \"2\"}}, \"entry_name\": \"a\", \"t\": \"12\"},"
      "{\"action\": \"REMOVE\", \"entry\": {\"name\": \"a\"}, \"entry_name\": \"a\", \"t\": \"13\"},"
      "{\"action\": \"ADD\", \"entry\": {\"name\": \"a\"}, \"entry_name\": \"a\", \"t\": \"9\"}"
      "]}";
  EXPECT_EQ(history_of(document, "a"),
            "[{\"action\": \"ADD\", \"entry\": {\"edited\": \"0\", \"name\": \"a\", "
            "\"properties\": {\"password\": \"1\"}}, \"t\": \"10\"}, "
            "{\"action\": \"UPDATE\", \"entry\": {\"edited\": \"5\", \"name\": \"a\", "
            "\"properties\": {\"password\": \"2\", \"z\": \"\\n\"}}, \"t\": \"12\"}, "
            "{\"action\": \"REMOVE\", \"entry\": {\"edited\": \"0\", \"name\": \"a\", "
            "\"properties\": {}}, \"t\": \"13\"}, "
            "{\"action\": \"ADD\", \"entry\": {\"edited\": \"0\", \"name\": \"a\", "
            "\"properties\": {}}, \"t\": \"9\"}]");
  // Names are case-sensitive, and a name without records gives an empty array, as does a document
  // without a log.
  EXPECT_EQ(history_of(document, "A"), "[]");
  EXPECT_EQ(history_of("{}", "a"), "[]");
}

TEST(EntryHistoryTest, EveryRecordReadsBackAsJson) {
  Database database;
  // The name holds a two-byte character and a quote, and the note holds a line feed and U+2028, so
  // both plain text and characters that need escaping pass through the history writer.
  database.add_data_entry(DataEntry("\xc3\xa9\"", {{"notes", "line\nline \xe2\x80\xa8"}}));
  database.update_entry(DataEntry("\xc3\xa9\"", {{"notes", "x"}}));
  database.remove_data_entry("\xc3\xa9\"");
  const ombrix_core::SecretString history =
      history_of(std::string(database.serialize()), "\xc3\xa9\"");
  EXPECT_TRUE(ombrix_data::json::is_json(history)) << history;
  ombrix_data::json::Parser parser;
  simdjson::dom::element parsed;
  ASSERT_TRUE(ombrix_data::json::parse(parser, history, parsed));
  EXPECT_EQ(parsed.get_array().size(), 3u);
}

}  // namespace
