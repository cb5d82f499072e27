/*
 * Checks how entries, log records and whole databases are read from JSON, written back, compared,
 * changed, stored encrypted and rebuilt from their log. Text goes through a JSON parser into the
 * objects, and serializing returns it with sorted keys and times cut to microseconds. Changing a
 * database updates its entries and appends a log record linked to the one before, while replaying
 * goes the other way and derives the entries from the log. Equality leaves times out, so tests
 * that care about a time compare it separately. Small helpers build objects from text or fixed
 * values and mask random ids and clock times.
 */
#include "ombrix/data/data.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "object_model.h"
#include "ombrix/data/json.h"
#include "ombrix/data/record.h"
#include "ombrix/data/text_form.h"
#include "ombrix/service/status_reply.h"
#include "ombrix/storage/encrypted_storage.h"

namespace {

using ombrix_data::ADD;
using ombrix_data::Database;
using ombrix_data::DataEntry;
using ombrix_data::LOG_ACTION;
using ombrix_data::LogLine;
using ombrix_data::REMOVE;
using ombrix_data::time_point;
using ombrix_data::UPDATE;
using Properties = ombrix_data::Properties;

// Times in the JSON text count microseconds, so this builds the value expected after reading: "7"
// in a document equals at_micros(7).
time_point at_micros(int64_t micros) {
  return time_point(std::chrono::microseconds(micros));
}

// Finer than the text form can hold, which lets a test show what is cut off when a time is
// written.
time_point at_nanos(int64_t nanos) { return time_point(std::chrono::nanoseconds(nanos)); }

// Parses `text` (which must be JSON) into a value held by `parser`.
simdjson::dom::element parsed(ombrix_data::json::Parser& parser, std::string_view text) {
  simdjson::dom::element value;
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value. After a failure
  // the caller goes on with an element that holds no parsed text.
  EXPECT_TRUE(ombrix_data::json::parse(parser, text, value)) << text;
  return value;
}

// The entry is built while the local parser is still alive, because the parsed element points into
// the parser's memory.
DataEntry entry_from(std::string_view text) {
  ombrix_data::json::Parser parser;
  return DataEntry(parsed(parser, text));
}

// Gives no value when the record has no valid action; callers assert has_value() before they
// dereference the result.
std::optional<LogLine> record_from(std::string_view text) {
  ombrix_data::json::Parser parser;
  return ombrix_data::read_line(parsed(parser, text));
}

// The parent id is empty, and the constructor fills in a random id and the current time. Tests
// that depend on the time overwrite t afterwards.
LogLine record(LOG_ACTION action, const std::string& name, const std::string& password) {
  return LogLine("", action, name, DataEntry(name, {{"password", ombrix_core::SecretString(password)}}));
}

// Sets the log directly, without the entry operations, so entries stay empty and edited stays
// unset until the log is replayed.
Database with_log(std::vector<LogLine> log) {
  Database database;
  database.log = std::move(log);
  return database;
}

// Replaces record ids by "<id N>" (N by first appearance) and the non-zero
// times by "<time>", so that a document compares with a fixed text.
std::string with_placeholders(std::string_view text) {
  // The regex iterators refer to the string they search, so the text is copied into a local that
  // lives through the whole loop.
  const std::string document(text);
  std::string out;
  std::map<std::string, int> numbers;
  std::regex id_pattern("[0-9a-f]{32}");
  auto begin = std::sregex_iterator(document.begin(), document.end(), id_pattern);
  // Marks the end of the last id handled; the text between it and the next match is copied
  // unchanged.
  size_t copied = 0;
  for (auto match = begin; match != std::sregex_iterator(); ++match) {
    out.append(document, copied, match->position() - copied);
    // emplace keeps the number of an id already seen, so a parent_id gets the same placeholder as
    // the record it points to. The first id finds an empty map and gets 0 + 1 = 1.
    auto inserted = numbers.emplace(match->str(), static_cast<int>(numbers.size()) + 1);
    out += "<id " + std::to_string(inserted.first->second) + ">";
    copied = match->position() + match->length();
  }
  out.append(document, copied, std::string::npos);
  out = std::regex_replace(out, std::regex("\"t\": \"[0-9]+\""), "\"t\": \"<time>\"");
  // The first digit must be 1 to 9, so an edited time of "0" stays readable and the expected text
  // can show that an entry's time was never set.
  return std::regex_replace(out, std::regex("\"edited\": \"[1-9][0-9]*\""),
                            "\"edited\": \"<time>\"");
}

// ------------------------------------------------------------ DataEntry

TEST(DataEntryTest, ReadsJsonLeniently) {
  // Missing members are not errors; they leave the defaults, which are an empty name, no
  // properties and the zero time.
  DataEntry empty = entry_from("{}");
  EXPECT_EQ(empty.name, "");
  EXPECT_TRUE(empty.properties.empty());
  EXPECT_EQ(empty.edited, time_point{});

  // Members of the wrong type are treated differently by level. A number as name or edited leaves
  // the default, while a property that is not a string keeps its key with an empty value. Unknown
  // members are ignored.
  DataEntry odd = entry_from(
      "{\"name\": 5, \"edited\": 12, \"properties\": "
      "{\"n\": 1, \"b\": true, \"z\": null, \"a\": [\"x\"], \"s\": \"kept\"}, \"extra\": 1}");
  EXPECT_EQ(odd.name, "");
  EXPECT_EQ(odd.edited, time_point{});
  EXPECT_EQ(odd.properties, (Properties{{"a", ""}, {"b", ""}, {"n", ""}, {"s", "kept"}, {"z", ""}}));

  EXPECT_TRUE(entry_from("{\"name\": \"x\", \"properties\": [\"a\"]}").properties.empty());
  EXPECT_TRUE(entry_from("[1]").name.empty());

  // With repeated keys the last one wins, for members and for properties alike: "p" ends as "3",
  // not "1".
  DataEntry repeated = entry_from(
      "{\"name\": \"first\", \"name\": \"last\", "
      "\"properties\": {\"p\": \"1\", \"q\": \"2\", \"p\": \"3\"}, \"edited\": \"7\"}");
  EXPECT_EQ(repeated.name, "last");
  EXPECT_EQ(repeated.properties, (Properties{{"p", "3"}, {"q", "2"}}));
  EXPECT_EQ(repeated.edited, at_micros(7));
}

TEST(DataEntryTest, ReadsEveryTimeTextLikeParseTime) {
  // The reader must agree with parse_time on odd text too, so parse_time supplies the expected
  // values. The long numbers sit at the edge of a signed 64-bit nanosecond count: 9223372036854775
  // microseconds times 1000 still fits below 9223372036854775807, and one more microsecond does
  // not.
  const std::vector<std::string> texts = {
      "0", "42", "-42", " 42", "+42", "42abc", "4.9", "0x10", "", "abc", "007", "-0",
      "9223372036854775", "-9223372036854775", "9223372036854776", "-9223372036854776",
      "99999999999999999999999", "-99999999999999999999999"};
  for (const std::string& text : texts) {
    DataEntry entry = entry_from("{\"edited\": \"" + text + "\"}");
    EXPECT_EQ(entry.edited, ombrix_data::parse_time(text)) << text;
  }
}

TEST(DataEntryTest, WritesSortedCompactObject) {
  EXPECT_EQ(DataEntry("n", {}).to_json(), "{\"edited\": \"0\", \"name\": \"n\", \"properties\": {}}");

  // Properties are given out of order and must come out sorted by key, with the quote, backslash
  // and line feed escaped.
  DataEntry entry("mail \"work\"", {{"username", "me"}, {"password", "p\\w"}, {"notes", "a\nb"}});
  // 1500000999 nanoseconds is written as 1500000 microseconds; the last 999 nanoseconds are
  // dropped, not rounded up.
  entry.edited = at_nanos(1'500'000'999);
  EXPECT_EQ(entry.to_json(),
            "{\"edited\": \"1500000\", \"name\": \"mail \\\"work\\\"\", \"properties\": "
            "{\"notes\": \"a\\nb\", \"password\": \"p\\\\w\", \"username\": \"me\"}}");

  // Appending must keep what the string already holds, so it starts with a bracket that has to
  // survive.
  ombrix_core::SecretString appended = "[";
  ombrix_data::append_entry_json(appended, ombrix_data::EntryView(entry));
  EXPECT_EQ(appended, "[" + entry.to_json());
}

TEST(DataEntryTest, JsonRoundTripTruncatesEditedToMicroseconds) {
  DataEntry entry("x", {{"k", "v"}, {"\xe2\x80\xa8", "\x01"}});
  const std::vector<int64_t> nanos = {1'700'000'000'123'456'789, -1'500, -999, 1'999};
  // Truncation goes toward zero, also for times before the epoch: -1500 ns becomes -1 microsecond
  // and reads back as -1000 ns, not -2000, and -999 ns becomes 0.
  const std::vector<int64_t> expected = {1'700'000'000'123'456'000, -1'000, 0, 1'000};
  for (size_t i = 0; i < nanos.size(); ++i) {
    entry.edited = at_nanos(nanos[i]);
    DataEntry back = entry_from(entry.to_json());
    // Holds even though the edited time may have lost its nanoseconds, because equality does not
    // look at it.
    EXPECT_EQ(back, entry);
    EXPECT_EQ(back.properties, entry.properties);
    EXPECT_EQ(back.edited, at_nanos(expected[i])) << nanos[i];
  }
}

TEST(DataEntryTest, EqualityIgnoresEditedOnly) {
  DataEntry a("n", {{"k", "v"}});
  DataEntry b = a;
  b.edited = at_micros(99);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);

  // Each copy differs in one respect only, so a comparison that skipped the value, the key or the
  // name would fail here.
  DataEntry other_value = a;
  other_value.properties["k"] = "w";
  DataEntry other_key = a;
  other_key.properties = {{"K", "v"}};
  DataEntry other_name = a;
  other_name.name = "m";
  for (const DataEntry& different : {other_value, other_key, other_name}) {
    EXPECT_TRUE(a != different);
    EXPECT_FALSE(a == different);
  }
}

// ------------------------------------------------------------ LogLine

TEST(LogActionTest, NamesAreExactAndCaseSensitive) {
  EXPECT_EQ(ombrix_data::serialize(ADD), "ADD");
  EXPECT_EQ(ombrix_data::serialize(REMOVE), "REMOVE");
  EXPECT_EQ(ombrix_data::serialize(UPDATE), "UPDATE");
  EXPECT_EQ(ombrix_data::parse_log_action("ADD"), ADD);
  EXPECT_EQ(ombrix_data::parse_log_action("REMOVE"), REMOVE);
  EXPECT_EQ(ombrix_data::parse_log_action("UPDATE"), UPDATE);
  // Fixes the numeric value as well as the name, so reordering the enumerators would be noticed.
  EXPECT_EQ(static_cast<uint32_t>(UPDATE), 2u);
  // Parsing neither trims spaces nor folds case, and an unknown name throws instead of falling
  // back to a default action.
  for (const char* name : {"add", "Update", "", "DELETE", "ADD ", " ADD"}) {
    EXPECT_THROW(ombrix_data::parse_log_action(name), ombrix_data::DatabaseLoadError) << name;
  }
}

TEST(LogLineTest, NewRecordHasRandomHexIdAndCurrentTime) {
  // The clock is read on both sides of the constructions, so each record's time must lie between
  // the two. The bounds are inclusive because the clock may not advance between calls.
  const time_point before = ombrix_data::now();
  LogLine first("parent", UPDATE, "name", DataEntry("name", {{"a", "b"}}));
  LogLine second("parent", UPDATE, "name", DataEntry("name", {{"a", "b"}}));
  const time_point after = ombrix_data::now();

  for (const LogLine& line : {first, second}) {
    EXPECT_TRUE(std::regex_match(line.id, std::regex("[0-9a-f]{32}"))) << line.id;
    EXPECT_GE(line.t, before);
    EXPECT_LE(line.t, after);
    EXPECT_EQ(line.parent_id, "parent");
    EXPECT_EQ(line.action, UPDATE);
    EXPECT_EQ(line.entry_name, "name");
    EXPECT_EQ(line.entry, DataEntry("name", {{"a", "b"}}));
  }
  EXPECT_NE(first.id, second.id);
  // Identical arguments still give unequal records, because the id takes part in the comparison.
  EXPECT_NE(first, second);
}

TEST(LogLineTest, WritesKeysInOrder) {
  // The record's entry_name and the name inside its entry differ on purpose, to show that they are
  // written independently.
  LogLine line("p0", REMOVE, "the \"name\"", DataEntry("inner", {{"k", "v"}}));
  line.id = "0123456789abcdef0123456789abcdef";
  // 2000001999 nanoseconds must appear as 2000001 microseconds.
  line.t = at_nanos(2'000'001'999);
  EXPECT_EQ(ombrix_data::to_json(line),
            "{\"action\": \"REMOVE\", \"entry\": {\"edited\": \"0\", \"name\": \"inner\", "
            "\"properties\": {\"k\": \"v\"}}, \"entry_name\": \"the \\\"name\\\"\", "
            "\"id\": \"0123456789abcdef0123456789abcdef\", \"parent_id\": \"p0\", "
            "\"t\": \"2000001\"}");
}

TEST(LogLineTest, ReadsJsonLeniently) {
  // Only the action is required. Other members that are absent or of the wrong type become empty
  // text, the zero time or an empty entry.
  std::optional<LogLine> read =
      record_from("{\"action\": \"ADD\", \"id\": 5, \"entry_name\": [\"x\"], \"t\": 17}");
  ASSERT_TRUE(read.has_value());
  const LogLine& line = *read;
  EXPECT_EQ(line.action, ADD);
  EXPECT_EQ(line.id, "");
  EXPECT_EQ(line.parent_id, "");
  EXPECT_EQ(line.entry_name, "");
  EXPECT_EQ(line.t, time_point{});
  EXPECT_EQ(line.entry, DataEntry());

  std::optional<LogLine> read_full = record_from(
      "{\"action\": \"UPDATE\", \"entry\": {\"name\": \"n\", \"properties\": {\"a\": \"1\"}}, "
      "\"entry_name\": \"key\", \"id\": \"i\", \"parent_id\": \"p\", \"t\": \"-3\"}");
  ASSERT_TRUE(read_full.has_value());
  const LogLine& full = *read_full;
  EXPECT_EQ(full.action, UPDATE);
  EXPECT_EQ(full.id, "i");
  EXPECT_EQ(full.parent_id, "p");
  EXPECT_EQ(full.entry_name, "key");
  EXPECT_EQ(full.t, at_micros(-3));
  EXPECT_EQ(full.entry, DataEntry("n", {{"a", "1"}}));

  // A missing action and one in the wrong case both yield no record at all, rather than a record
  // with a guessed action.
  EXPECT_FALSE(record_from("{\"id\": \"i\"}").has_value());
  EXPECT_FALSE(record_from("{\"action\": \"remove\"}").has_value());
}

TEST(LogLineTest, JsonRoundTripIsEqualWithTimeTruncated) {
  LogLine line("p", ADD, "n", DataEntry("n", {{"x", "y"}}));
  // 1234567891 ns is written as 1234567 microseconds and comes back as 1234567000 ns; the records
  // still compare equal because times are ignored.
  line.t = at_nanos(1'234'567'891);
  std::optional<LogLine> back = record_from(ombrix_data::to_json(line));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, line);
  EXPECT_EQ(back->t, at_nanos(1'234'567'000));
}

TEST(LogLineTest, EqualityIgnoresTimesOnly) {
  LogLine base("p", ADD, "n", DataEntry("n", {{"x", "y"}}));

  // Both the record's own time and the edited time of the entry inside it are changed, and neither
  // may affect equality.
  LogLine later = base;
  later.t += std::chrono::hours(1);
  later.entry.edited = at_micros(77);
  EXPECT_TRUE(base == later);
  EXPECT_FALSE(base != later);

  // One copy for each compared field, each with a single change, so that a field dropped from the
  // comparison is caught.
  std::vector<LogLine> different(5, base);
  different[0].id = "other";
  different[1].parent_id = "q";
  different[2].action = UPDATE;
  different[3].entry_name = "m";
  different[4].entry.properties["x"] = "z";
  for (const LogLine& line : different) {
    EXPECT_TRUE(base != line);
    EXPECT_FALSE(base == line);
  }
}

// ------------------------------------------------------------ Database

TEST(DatabaseTest, NewDatabaseDocument) {
  // Even an empty database writes its four members, in sorted order.
  Database database;
  EXPECT_EQ(database.serialize(), "{\"edited\": \"0\", \"entries\": {}, \"log\": [], \"name\": \"\"}");
}

TEST(DatabaseTest, DocumentAfterAddUpdateRemove) {
  Database database("vault", time_point{}, {});
  database.add_data_entry(DataEntry("bank", {{"notes", "a\"b"}}));
  database.add_data_entry(DataEntry("mail", {{"username", "u"}, {"password", "p1"}}));
  database.update_entry(DataEntry("mail", {{"password", "p2"}}));
  database.remove_data_entry("mail");

  // The first record has an empty parent_id and each later one names the record before it. UPDATE
  // replaces all properties, so "username" is gone, and REMOVE stores the entry as it last stood,
  // with "p2". The entries keep their edited time of "0"; only the database's own time is set by
  // the operations.
  const std::string expected =
      "{\"edited\": \"<time>\", \"entries\": {\"bank\": {\"edited\": \"0\", \"name\": \"bank\", "
      "\"properties\": {\"notes\": \"a\\\"b\"}}}, \"log\": ["
      "{\"action\": \"ADD\", \"entry\": {\"edited\": \"0\", \"name\": \"bank\", \"properties\": "
      "{\"notes\": \"a\\\"b\"}}, \"entry_name\": \"bank\", \"id\": \"<id 1>\", "
      "\"parent_id\": \"\", \"t\": \"<time>\"}, "
      "{\"action\": \"ADD\", \"entry\": {\"edited\": \"0\", \"name\": \"mail\", \"properties\": "
      "{\"password\": \"p1\", \"username\": \"u\"}}, \"entry_name\": \"mail\", \"id\": \"<id 2>\", "
      "\"parent_id\": \"<id 1>\", \"t\": \"<time>\"}, "
      "{\"action\": \"UPDATE\", \"entry\": {\"edited\": \"0\", \"name\": \"mail\", \"properties\": "
      "{\"password\": \"p2\"}}, \"entry_name\": \"mail\", \"id\": \"<id 3>\", "
      "\"parent_id\": \"<id 2>\", \"t\": \"<time>\"}, "
      "{\"action\": \"REMOVE\", \"entry\": {\"edited\": \"0\", \"name\": \"mail\", \"properties\": "
      "{\"password\": \"p2\"}}, \"entry_name\": \"mail\", \"id\": \"<id 4>\", "
      "\"parent_id\": \"<id 3>\", \"t\": \"<time>\"}"
      "], \"name\": \"vault\"}";
  EXPECT_EQ(with_placeholders(database.serialize()), expected);
}

TEST(DatabaseTest, SerializeThenLoadGivesEqualDatabase) {
  Database database("v\xc3\xa9 \"1\"", time_point{}, {});
  DataEntry entry("e\n", {{"k", "\x01\x7f\xe2\x80\xa9"}});
  // Written as -2 microseconds, which reads back as -2000 ns in the log copy.
  entry.edited = at_nanos(-2'500);
  database.add_data_entry(entry);
  database.add_data_entry(DataEntry("", {}));
  database.update_entry(DataEntry("e\n", {{"k", "2"}}));
  database.edited = at_nanos(1'700'000'000'000'001'999);

  std::optional<Database> read = ombrix_data::try_load(database.serialize());
  ASSERT_TRUE(read.has_value());
  const Database& loaded = *read;
  // Equal although the loaded edited time has lost 999 nanoseconds, so the database's own time is
  // not compared.
  EXPECT_EQ(loaded, database);
  EXPECT_EQ(loaded.name, database.name);
  EXPECT_EQ(loaded.edited, at_nanos(1'700'000'000'000'001'000));
  EXPECT_EQ(ombrix_data::entry_keys(loaded), (std::vector<std::string>{"", "e\n"}));
  EXPECT_EQ(loaded.log.size(), 3u);
  EXPECT_EQ(loaded.log[0].entry.edited, at_nanos(-2'000));
  // Writing already cuts the times, so a second round changes nothing and the texts match exactly.
  EXPECT_EQ(loaded.serialize(), database.serialize());

  Database changed = loaded;
  changed.log[2].entry.properties["k"] = "3";
  EXPECT_NE(changed, database);
  changed = loaded;
  // Changes the name inside the entry while its key in the map stays the same; equality must look
  // at the stored entry as well as the key.
  changed.entries.begin()->second.name = "x";
  EXPECT_NE(changed, database);
  changed = loaded;
  changed.name = "other";
  EXPECT_NE(changed, database);
}

TEST(DatabaseTest, EntryOperationsRefuseWithoutChanges) {
  Database database("vault", time_point{}, {});
  database.add_data_entry(DataEntry("mail", {{"password", "1"}}));
  const time_point edited = database.edited;
  const size_t log_size = database.log.size();

  // The exception is caught by hand because the test needs the object to check the reply built
  // from it. ADD_FAILURE covers the case where nothing is thrown.
  try {
    database.add_data_entry(DataEntry("mail", {}));
    ADD_FAILURE() << "a taken name was added";
  } catch (const ombrix_data::EntryAlreadyExists& taken) {
    EXPECT_EQ(ombrix_service::refusal_reply(taken),
              "{\"error\": \"An entry with name \\\"mail\\\" already exists in database "
              "\\\"vault\\\".\", \"status\": \"error\", \"type\": \"entry_already_exists\"}");
  }
  try {
    // Differs from the stored name only in case, which is enough to make it a different entry.
    database.update_entry(DataEntry("Mail", {}));
    ADD_FAILURE() << "an absent name was updated";
  } catch (const ombrix_data::EntryDoesNotExist& absent) {
    EXPECT_EQ(ombrix_service::refusal_reply(absent),
              "{\"error\": \"Could not find an entry with name \\\"Mail\\\" in database "
              "\\\"vault\\\".\", \"status\": \"error\", \"type\": \"entry_does_not_exist\"}");
  }
  EXPECT_THROW(database.remove_data_entry("nope"), ombrix_data::EntryDoesNotExist);
  EXPECT_THROW(database.get_entry("nope"), ombrix_data::EntryDoesNotExist);

  // Refused operations must not leave a trace: the database time, the log length and the stored
  // entry are as before.
  EXPECT_EQ(database.edited, edited);
  EXPECT_EQ(database.log.size(), log_size);
  EXPECT_EQ(database.get_entry("mail"), DataEntry("mail", {{"password", "1"}}));
}

TEST(DatabaseTest, EntryOperationsKeepEntryTimesAndLogCopies) {
  Database database;
  DataEntry entry("e", {{"a", "1"}});
  entry.edited = at_micros(3);
  const time_point before = ombrix_data::now();
  database.add_data_entry(entry);
  // Adding stamps the database with the current time, while the entry keeps the time its caller
  // set.
  EXPECT_GE(database.edited, before);
  EXPECT_EQ(database.get_entry("e").edited, at_micros(3));

  DataEntry updated("e", {{"b", "2"}});
  updated.edited = at_micros(4);
  database.update_entry(updated);
  EXPECT_EQ(database.get_entry("e").properties, (Properties{{"b", "2"}}));
  EXPECT_EQ(database.get_entry("e").edited, at_micros(4));

  database.remove_data_entry("e");
  EXPECT_TRUE(database.entries.empty());
  ASSERT_EQ(database.log.size(), 3u);
  EXPECT_EQ(database.log[0].action, ADD);
  EXPECT_EQ(database.log[1].action, UPDATE);
  EXPECT_EQ(database.log[2].action, REMOVE);
  // Log records hold their own copies: the ADD still shows "a" after the entry was replaced, and
  // the REMOVE shows the final properties and time.
  EXPECT_EQ(database.log[0].entry.properties, (Properties{{"a", "1"}}));
  EXPECT_EQ(database.log[2].entry.properties, (Properties{{"b", "2"}}));
  EXPECT_EQ(database.log[2].entry.edited, at_micros(4));
}

// ------------------------------------------------------------ load

TEST(LoadTest, RefusesTextThatIsNotJson) {
  // Parsing is strict: trailing commas, comments, text after the value and bytes that are not
  // UTF-8 are refused. A million nested brackets must be refused too, where recursion without a
  // limit could exhaust the stack.
  const std::vector<std::string> texts = {
      "", "not json", "{", "{\"name\": \"x\",}", "/* c */ {}", "{} // c", "{} x", "{}{}",
      "{\"name\": \"\xff\"}", std::string(1000000, '[') + std::string(1000000, ']'),
      // An empty array 201 levels below the top.
      std::string(202, '[') + std::string(202, ']')};
  for (const std::string& text : texts) {
    // Only the start of the text is printed, since one input is two million characters long.
    EXPECT_FALSE(ombrix_data::try_load(text).has_value()) << text.substr(0, 40);
  }
}

TEST(LoadTest, JsonThatIsNoDocumentGivesEmptyDatabase) {
  // Valid JSON is accepted even when it holds nothing usable, and members of the wrong type count
  // as absent. In the last text the object is the top level, so its 200 brackets reach level 200,
  // just like the 201 bare ones.
  const std::vector<std::string> texts = {
      "[]", "5", "null", "\"text\"", " \n{}\t ", "{\"entries\": [], \"name\": 3, \"log\": {}}",
      // An empty array 200 levels below the top, the deepest allowed.
      std::string(201, '[') + std::string(201, ']'),
      "{\"name\": " + std::string(200, '[') + std::string(200, ']') + "}"};
  for (const std::string& text : texts) {
    std::optional<Database> database = ombrix_data::try_load(text);
    ASSERT_TRUE(database.has_value()) << text;
    EXPECT_EQ(database->name, "") << text;
    EXPECT_TRUE(database->entries.empty());
    EXPECT_TRUE(database->log.empty());
    EXPECT_EQ(database->edited, time_point{});
  }
}

TEST(LoadTest, ReadsMembersByKeyWithLastOccurrenceWinning) {
  // Entries are stored under their key in the document, even where the inner name differs. The
  // entry that is the number 7 is kept as an empty entry under "bad" instead of being dropped. Of
  // repeated keys, the last wins at each level tried here.
  std::optional<Database> read = ombrix_data::try_load(
      "{\"name\": \"first\", \"edited\": \"9\", "
      "\"entries\": {\"key\": {\"name\": \"inner\", \"properties\": {\"a\": \"1\"}, \"edited\": \"5\"},"
      " \"dup\": {\"name\": \"one\"}, \"dup\": {\"name\": \"two\"}, \"bad\": 7},"
      " \"log\": [{\"action\": \"ADD\", \"id\": 5, \"id\": \"x\"}],"
      " \"name\": \"last\", \"extra\": true}");
  ASSERT_TRUE(read.has_value());
  const Database& database = *read;
  EXPECT_EQ(database.name, "last");
  EXPECT_EQ(database.edited, at_micros(9));
  EXPECT_EQ(ombrix_data::entry_keys(database), (std::vector<std::string>{"bad", "dup", "key"}));
  const DataEntry key = database.get_entry("key");
  EXPECT_EQ(key.name, "inner");
  EXPECT_EQ(key.properties, (Properties{{"a", "1"}}));
  EXPECT_EQ(key.edited, at_micros(5));
  EXPECT_EQ(database.get_entry("dup").name, "two");
  EXPECT_EQ(database.get_entry("bad"), DataEntry());
  ASSERT_EQ(database.log.size(), 1u);
  EXPECT_EQ(database.log[0].id, "x");
}

TEST(LoadTest, UnknownActionRefusesWholeDocument) {
  for (const char* action : {"\"add\"", "\"\"", "\"DELETE\"", "1", "null"}) {
    // The bad record follows a good one, to show that loading gives up the whole document and does
    // not return the part read so far.
    const std::string text = "{\"log\": [{\"action\": \"ADD\", \"entry_name\": \"a\"}, {\"action\": " +
                             std::string(action) + "}]}";
    EXPECT_FALSE(ombrix_data::try_load(text).has_value()) << action;
  }
  // A record without an action, or one that is not an object, has no action.
  EXPECT_FALSE(ombrix_data::try_load("{\"log\": [{\"entry_name\": \"a\"}]}").has_value());
  EXPECT_FALSE(ombrix_data::try_load("{\"log\": [{\"action\": \"ADD\"}, 3]}").has_value());
}

TEST(LoadTest, LoadFromParsedDocument) {
  ombrix_data::json::Parser parser;
  // Uses the overload that takes an already parsed element, so the parser is declared in the test
  // and stays alive during the load.
  std::optional<Database> read = ombrix_data::try_load(
      parsed(parser, "{\"name\": \"n\", \"log\": [{\"action\": \"REMOVE\", \"id\": \"r\"}]}"));
  ASSERT_TRUE(read.has_value());
  const Database& database = *read;
  EXPECT_EQ(database.name, "n");
  ASSERT_EQ(database.log.size(), 1u);
  EXPECT_EQ(database.log[0].action, REMOVE);
  EXPECT_EQ(database.log[0].id, "r");
}

// ------------------------------------------------------------ files

class DatabaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so the pattern must be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/ombrix-data-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string directory_;
  ombrix_enc::Key key_{std::string(32, 'k'), std::string(16, 's')};
};

TEST_F(DatabaseFileTest, WriteThenReadGivesEqualDatabase) {
  ombrix_storage::EncryptedStorage storage(directory_ + "/vault");
  Database database("vault", time_point{}, {});
  database.add_data_entry(DataEntry("mail", {{"password", "secret"}}));
  // The write is given the result of lock() along with the text and the key.
  storage.write(storage.lock(), database.serialize(), key_);

  std::optional<Database> back = ombrix_data::try_load(storage.read(key_));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, database);

  // The second key keeps the salt and changes only the other part. Reading with the wrong key, or
  // from a path that was never written, must end in no database rather than an exception.
  ombrix_enc::Key other(std::string(32, 'o'), key_.salt());
  EXPECT_FALSE(ombrix_data::try_load(storage.read(other)).has_value());
  EXPECT_FALSE(
      ombrix_data::try_load(ombrix_storage::EncryptedStorage(directory_ + "/missing").read(key_))
          .has_value());
}

// ------------------------------------------------------------ replaying

TEST(CollapseLogTest, ReplaysActionsWithoutErrors) {
  LogLine add = record(ADD, "e", "1");
  add.t = at_micros(1);
  LogLine update = record(UPDATE, "e", "2");
  update.t = at_micros(2);
  LogLine remove = record(REMOVE, "e", "2");
  remove.t = at_micros(3);

  Database all = with_log({add, update, remove});
  // An entry without a log record behind it must vanish, because replaying rebuilds the entries
  // from the log alone.
  all.entries["stale"] = DataEntry("stale", {});
  ombrix_data::collapse_log(all);
  EXPECT_TRUE(all.entries.empty());
  // The database takes the time of the last record, 3 here, even though that record removed the
  // entry.
  EXPECT_EQ(all.edited, at_micros(3));

  // Removing a name that is not there is no error in a replay, unlike remove_data_entry, and still
  // moves the database time.
  Database lone_remove = with_log({remove});
  ombrix_data::collapse_log(lone_remove);
  EXPECT_TRUE(lone_remove.entries.empty());
  EXPECT_EQ(lone_remove.edited, at_micros(3));

  // Likewise an UPDATE without an earlier ADD creates the entry, where update_entry would throw.
  Database lone_update = with_log({update});
  ombrix_data::collapse_log(lone_update);
  ASSERT_EQ(lone_update.entries.size(), 1u);
  EXPECT_EQ(lone_update.get_entry("e").properties, (Properties{{"password", "2"}}));
  EXPECT_EQ(lone_update.edited, at_micros(2));

  // An entry added again after its removal stays, with the latest copy.
  LogLine again = record(ADD, "e", "3");
  again.entry.edited = at_micros(50);
  // For "e" the passwords go 1, removed, 3, then 2 through the update, and 3 again from the record
  // pushed below. The last record decides, and an ADD over an existing name replaces it without an
  // error.
  Database readded = with_log({add, remove, again, record(ADD, "f", "4"), update});
  readded.log.push_back(again);
  ombrix_data::collapse_log(readded);
  EXPECT_EQ(ombrix_data::entry_keys(readded), (std::vector<std::string>{"e", "f"}));
  const DataEntry readded_entry = readded.get_entry("e");
  EXPECT_EQ(readded_entry.properties, (Properties{{"password", "3"}}));
  EXPECT_EQ(readded_entry.edited, at_micros(50));
}

TEST(CollapseLogTest, StoresUnderRecordNameAndKeepsEditedOfEmptyLog) {
  LogLine line = record(ADD, "key", "1");
  // The record's entry_name and the entry's own name are made different, to show that the first is
  // the key and the second is stored untouched.
  line.entry.name = "inner";
  Database database = with_log({line});
  ombrix_data::collapse_log(database);
  EXPECT_EQ(database.get_entry("key").name, "inner");

  // With no records there is no last time to take, so edited keeps its value of 42 while the
  // leftover entry is still cleared.
  Database empty;
  empty.edited = at_micros(42);
  empty.entries["x"] = DataEntry("x", {});
  ombrix_data::collapse_log(empty);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.edited, at_micros(42));
}

}  // namespace
