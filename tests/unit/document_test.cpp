#include "ombrix/data/document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "object_model.h"
#include "ombrix/data/data.h"
#include "ombrix/data/json.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/data/record.h"
#include "ombrix/data/text_form.h"

namespace {

using ombrix_data::Database;
using ombrix_data::DataEntry;
using ombrix_data::Database;

simdjson::dom::element parsed(ombrix_data::json::Parser& parser, std::string_view text) {
  simdjson::dom::element value;
  EXPECT_TRUE(ombrix_data::json::parse(parser, text, value)) << text;
  return value;
}

// The document loaded for a change; a refusal fails the test.
Database partly_loaded(simdjson::dom::element document) {
  Database loaded;
  EXPECT_NO_THROW(ombrix_data::load_keeping_parsed_log(document, loaded));
  return loaded;
}

Database partly_loaded(const ombrix_data::ParsedDocument& parsed) {
  Database loaded;
  EXPECT_NO_THROW(ombrix_data::load_keeping_parsed_log(parsed, loaded));
  return loaded;
}

// The whole database as objects; a refusal fails the test.
template <class Document>
Database fully_loaded(const Document& document) {
  std::optional<Database> loaded = ombrix_data::try_load(document);
  EXPECT_TRUE(loaded.has_value());
  return loaded ? std::move(*loaded) : Database();
}

ombrix_data::RecordView record_of(simdjson::dom::element parsed) {
  ombrix_data::RecordView record;
  EXPECT_NO_THROW(record = ombrix_data::read_record(parsed));
  return record;
}

// A document as this system writes it: entries added, updated and removed.
std::string written_document() {
  Database database;
  database.name = "vault \"one\"\n";
  database.add_data_entry(DataEntry("mail", {{"password", "p\\w"}, {"username", "ada"}}));
  database.add_data_entry(DataEntry("bank", {{"notes", "line\nline \xe2\x80\xa8"}}));
  database.update_entry(DataEntry("mail", {{"password", "new"}}));
  database.remove_data_entry("bank");
  database.add_data_entry(DataEntry("\xc3\xa9t\xc3\xa9", {}));
  return std::string(database.serialize());
}

// Documents that the writer would never produce but that load() reads: every
// one must come out of both paths as the same bytes.
const std::vector<std::string>& odd_documents() {
  static const std::vector<std::string> documents = {
      "{}",
      "[]",
      "{\"log\": []}",
      "{\"log\": {}, \"entries\": [], \"name\": 5, \"edited\": \" 42x\"}",
      // Members missing, of other types, or repeated (the last one counts).
      "{\"log\": [{\"action\": \"ADD\"}, {\"action\": \"REMOVE\", \"entry\": 3, \"id\": 7}]}",
      "{\"log\": [{\"action\": \"UPDATE\", \"id\": \"a\", \"id\": \"b\", \"t\": \"5\", \"t\": \"-0012\","
      " \"entry\": {\"name\": \"x\", \"name\": 1, \"edited\": \"99999999999999999999\"},"
      " \"entry\": {\"name\": \"y\", \"edited\": \"+7 days\", \"properties\": []}},"
      " {\"action\": \"ADD\", \"entry_name\": \"z\", \"parent_id\": null}]}",
      // Properties out of order, repeated, and not all strings.
      "{\"entries\": {\"b\": {\"properties\": {\"z\": \"1\", \"a\": \"2\", \"z\": \"3\"}}, \"a\": {}},"
      " \"log\": [{\"action\": \"ADD\", \"entry\": {\"properties\": {\"k\": \"1\", \"k\": 2, \"j\": [1]}}},"
      " {\"action\": \"UPDATE\", \"entry\": {\"properties\": {\"a\": \"\\u0001\\t\", \"b\": \"\\\"\"}}}],"
      " \"name\": \"n\", \"edited\": \"-5\"}",
      // Records that are not objects but carry no action either are refused
      // below; a log of one record keeps nothing in parsed form.
      "{\"log\": [{\"action\": \"ADD\", \"entry_name\": \"only\", \"t\": \"1\"}], \"edited\": \"3\"}",
  };
  return documents;
}

TEST(PartlyLoadedDatabaseTest, WritesTheSameTextAsAFullLoad) {
  std::vector<std::string> documents = odd_documents();
  documents.push_back(written_document());
  for (const std::string& text : documents) {
    ombrix_data::json::Parser parser;
    simdjson::dom::element document = parsed(parser, text);
    const Database partly = partly_loaded(document);
    const Database full = fully_loaded(document);
    EXPECT_EQ(partly.serialize(), full.serialize()) << text;
    EXPECT_EQ(partly.entries, full.entries) << text;
    EXPECT_EQ(partly.name, full.name) << text;
    EXPECT_EQ(partly.edited, full.edited) << text;
  }
}

// One entry read alone is that entry of the whole load, with the same time;
// a document that does not load fails for every name, present or not.
TEST(EntryWithTimeTest, IsTheEntryOfTheWholeLoad) {
  std::vector<std::string> documents = odd_documents();
  documents.push_back(written_document());
  // A repeated entry (the last counts) and an entry with no record.
  documents.push_back(
      "{\"entries\": {\"a\": {\"properties\": {\"k\": \"1\"}}, \"a\": {\"properties\": {\"k\": \"2\"}},"
      " \"b\": {\"edited\": \"77\"}},"
      " \"log\": [{\"action\": \"ADD\", \"entry_name\": \"a\", \"t\": \"9\"},"
      " {\"action\": \"UPDATE\", \"entry_name\": \"a\", \"t\": \"4\"}]}");
  for (const std::string& text : documents) {
    ombrix_data::json::Parser parser;
    simdjson::dom::element document = parsed(parser, text);
    const ombrix_data::EntriesWithTimes whole = ombrix_data::load_entries_with_times(document);
    for (const auto& [name, entry] : whole.entries) {
      const std::optional<ombrix_data::EntryWithTime> alone =
          ombrix_data::load_entry_with_time(document, name);
      ASSERT_TRUE(alone.has_value()) << text << " " << name;
      EXPECT_EQ(alone->entry, entry) << text << " " << name;
      const auto changed = whole.changed.find(name);
      EXPECT_EQ(alone->changed, changed == whole.changed.end() ? entry.edited : changed->second)
          << text << " " << name;
    }
    EXPECT_FALSE(ombrix_data::load_entry_with_time(document, "absent").has_value()) << text;
  }

  ombrix_data::json::Parser parser;
  simdjson::dom::element refused = parsed(
      parser, "{\"entries\": {\"a\": {}}, \"log\": [{\"action\": \"ADD\", \"entry_name\": \"a\"}, 5]}");
  EXPECT_THROW(ombrix_data::load_entry_with_time(refused, "a"), ombrix_data::DatabaseLoadError);
  EXPECT_THROW(ombrix_data::load_entry_with_time(refused, "absent"), ombrix_data::DatabaseLoadError);
  EXPECT_THROW(ombrix_data::load_entries_with_times(refused), ombrix_data::DatabaseLoadError);
}

// A record written from its parsed view is the record written after reading
// it into an object.
TEST(RecordViewTest, RecordsAreWrittenAsAfterReadingThem) {
  const std::vector<std::string> records = {
      "{\"action\": \"ADD\"}",
      "{\"t\": \"17\", \"action\": \"REMOVE\", \"entry\": {\"properties\": {\"b\": \"\", \"a\": \"\"}}}",
      "{\"action\": \"UPDATE\", \"action\": \"ADD\", \"entry\": null, \"entry_name\": \"\\u2029\"}",
  };
  for (const std::string& text : records) {
    ombrix_data::json::Parser parser;
    simdjson::dom::element record = parsed(parser, text);
    ombrix_core::SecretString streamed;
    ombrix_data::append_record_json(streamed, record_of(record));
    const std::optional<ombrix_data::LogLine> line = ombrix_data::read_line(record);
    ASSERT_TRUE(line.has_value()) << text;
    EXPECT_EQ(streamed, ombrix_data::to_json(*line)) << text;
  }
}

TEST(PartlyLoadedDatabaseTest, RefusesWhatLoadRefuses) {
  const std::vector<std::string> documents = {
      "{\"log\": [{\"action\": \"ADD\"}, {\"action\": \"add\"}, {\"action\": \"ADD\"}]}",
      "{\"log\": [{\"action\": \"ADD\"}, 5]}",
      "{\"log\": [{\"action\": \"ADD\", \"action\": \"MOVE\"}]}",
      "{\"log\": [{}]}",
  };
  for (const std::string& text : documents) {
    ombrix_data::json::Parser parser;
    simdjson::dom::element document = parsed(parser, text);
    Database loaded;
    EXPECT_FALSE(ombrix_data::try_load(document).has_value()) << text;
    EXPECT_THROW(ombrix_data::load_keeping_parsed_log(document, loaded), ombrix_data::DatabaseLoadError)
        << text;
  }
}

// A change through the partly loaded database chains to the document's last
// record and writes what the fully loaded one writes with the same record.
TEST(PartlyLoadedDatabaseTest, ChangesChainToTheDocumentsLastRecord) {
  for (const std::string& text : {written_document(), std::string("{\"name\": \"n\"}")}) {
    ombrix_data::json::Parser parser;
    simdjson::dom::element document = parsed(parser, text);
    Database partly = partly_loaded(document);
    Database full = fully_loaded(document);

    partly.add_data_entry(DataEntry("new", {{"password", "x"}}));
    partly.update_entry(DataEntry("new", {{"password", "y"}}));
    const size_t before = full.log.size();
    const auto& added = partly.log;
    ASSERT_GE(added.size(), 2u);
    EXPECT_EQ(added[added.size() - 2].parent_id, before == 0 ? "" : full.log.back().id);
    full.log.insert(full.log.end(), added.end() - 2, added.end());
    full.entries = partly.entries;
    full.edited = partly.edited;
    EXPECT_EQ(partly.serialize(), full.serialize()) << text;
    EXPECT_THROW(partly.add_data_entry(DataEntry("new", {})),
                 ombrix_data::EntryAlreadyExists);
  }
}

// A document as this system writes it whose property names need no escapes:
// its log is in the written form and can be copied as it stands.
std::string plain_written_document() {
  Database database;
  database.name = "vault";
  database.add_data_entry(DataEntry("mail", {{"notes", "q\"b\\s\n\x01\x1f \xe2\x80\xa8 x"},
                                             {"password", "pw"},
                                             {"username", "ada"}}));
  database.add_data_entry(DataEntry("bank", {{"notes", "n\xc3\xa9"}}));
  database.update_entry(DataEntry("mail", {{"password", "new"}}));
  database.remove_data_entry("bank");
  database.add_data_entry(DataEntry("last", {}));
  return std::string(database.serialize());
}

std::string replaced_once(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Copying the log from the text must give exactly what writing it gives;
// texts that differ from the written form anywhere in the log (or leave
// doubt which log is the document's) are written anew, with the same result.
TEST(PartlyLoadedDatabaseTest, CopiesTheLogOnlyWhenItIsInTheWrittenForm) {
  const std::string plain = plain_written_document();
  struct Case {
    std::string text;
    bool copied;
  };
  const std::vector<Case> cases = {
      {plain, true},
      {replaced_once(plain, "\"edited\": \"", "\"edited\": \"0"), true},  // head is rewritten
      {replaced_once(plain, "\"t\": \"", "\"t\": \"0"), false},
      {replaced_once(plain, ", \"id\": ", ",  \"id\": "), false},
      {replaced_once(plain, "\"ada\"", "\"\\u0061da\""), false},
      {replaced_once(plain, "\"ada\"", "\"\xe2\x82\xac\""), true},
      // Escapes the writer would not use for the same value.
      {replaced_once(plain, "q\\\"b", "q\\u0022b"), false},
      {replaced_once(plain, "\\n", "\\u000a"), false},
      {replaced_once(plain, "\\u001f", "\\u001F"), false},
      {replaced_once(plain, "\\u2028", "\xe2\x80\xa8"), false},
      {replaced_once(plain, "\"pw\"", "\"p\\/w\""), false},
      {replaced_once(plain, "\"password\": \"pw\", \"username\"",
                     "\"username\": \"ada\", \"password\""), false},
      {replaced_once(plain, "\"action\": \"ADD\"", "\"action\": \"ADD\", \"x\": 1"), false},
      {plain + " ", false},
      {replaced_once(plain, "\"name\": \"vault\"}", "\"name\": \"vault\", \"log\": []}"), false},
  };
  for (const Case& c : cases) {
    ombrix_data::json::Parser parser;
    simdjson::dom::element document = parsed(parser, c.text);
    ombrix_data::json::Parser entries_parser;
    ombrix_data::ParsedDocument for_entries;
    ASSERT_TRUE(ombrix_data::parse_for_entries(entries_parser, c.text, for_entries)) << c.text;
    Database fast = partly_loaded(for_entries);
    Database slow = partly_loaded(document);
    const Database full = fully_loaded(document);
    EXPECT_EQ(!fast.earlier.text.empty(), c.copied) << c.text;
    EXPECT_EQ(fast.serialize(), full.serialize()) << c.text;
    EXPECT_EQ(fast.entries, full.entries) << c.text;
    // After a change the copied records are followed by the new ones.
    fast.add_data_entry(DataEntry("new", {{"password", "x"}}));
    slow.log.push_back(fast.log.back());
    slow.entries = fast.entries;
    slow.edited = fast.edited;
    EXPECT_EQ(fast.serialize(), slow.serialize()) << c.text;
  }
}

// The parse that leaves out the records in the written form refuses exactly
// the texts that the parser refuses, wherever the fault stands: in the
// records left out, in the last record, or around the log.
TEST(PartlyLoadedDatabaseTest, ParseForEntriesRefusesWhatTheParserRefuses) {
  const std::string plain = plain_written_document();
  const std::vector<std::string> texts = {
      plain,
      // Bytes that are no UTF-8 in a record that is left out.
      replaced_once(plain, "\"ada\"", "\"\xff\""),
      replaced_once(plain, "\"ada\"", "\"\xc0\xaf\""),
      replaced_once(plain, "\"ada\"", "\"\xed\xa0\x80\""),
      replaced_once(plain, "\"ada\"", "\"\xe2\""),
      replaced_once(plain, "\"ada\"", "\"\xf0\x9f\x98\""),
      replaced_once(plain, "\"ada\"", "\"\xf0\x9f\x98\x80\""),
      // Other faults in a record that is left out.
      replaced_once(plain, "\"ada\"", "\"a\x01" "b\""),
      replaced_once(plain, "\"ada\"", "\"a\\xa\""),
      // Faults in the last record and around the log.
      replaced_once(plain, "\"entry_name\": \"last\"", "\"entry_name\": \"l\xffst\""),
      replaced_once(plain, "\"edited\": \"", "\"edited\": x\""),
      replaced_once(plain, "\"name\": \"vault\"}", "\"name\": vault}"),
      replaced_once(plain, "\"name\": \"vault\"}", "\"name\": 123456789012345678901}"),
      plain + "x",
  };
  for (const std::string& text : texts) {
    ombrix_data::json::Parser parser;
    ombrix_data::ParsedDocument for_entries;
    const bool accepted = ombrix_data::parse_for_entries(parser, text, for_entries);
    EXPECT_EQ(accepted, ombrix_data::json::is_json(text)) << text;
    if (!accepted) continue;
    EXPECT_EQ(partly_loaded(for_entries).serialize(), fully_loaded(text).serialize())
        << text;
  }
}

// Parsed records compare as the records read from them do, and the text
// comparison of the merge follows their written text.
TEST(RecordViewTest, EqualityIsRecordEquality) {
  const std::vector<std::string> records = {
      "{\"action\": \"ADD\", \"id\": \"1\", \"parent_id\": \"0\", \"entry_name\": \"a\","
      " \"t\": \"5\", \"entry\": {\"name\": \"a\", \"properties\": {\"p\": \"1\", \"q\": \"2\"}}}",
      // Only the times differ (the record's and the entry's).
      "{\"action\": \"ADD\", \"id\": \"1\", \"parent_id\": \"0\", \"entry_name\": \"a\","
      " \"t\": \"9\", \"entry\": {\"edited\": \"3\", \"name\": \"a\","
      " \"properties\": {\"p\": \"1\", \"q\": \"2\"}}}",
      // The same properties out of order and repeated.
      "{\"action\": \"ADD\", \"id\": \"1\", \"parent_id\": \"0\", \"entry_name\": \"a\","
      " \"entry\": {\"name\": \"a\", \"properties\": {\"q\": \"2\", \"p\": \"0\", \"p\": \"1\"}}}",
      "{\"action\": \"ADD\", \"id\": \"1\", \"parent_id\": \"0\", \"entry_name\": \"a\","
      " \"entry\": {\"name\": \"a\", \"properties\": {\"p\": \"1\", \"q\": \"3\"}}}",
      "{\"action\": \"ADD\", \"id\": \"1\", \"parent_id\": \"0\", \"entry_name\": \"a\","
      " \"entry\": {\"name\": \"a\", \"properties\": {\"p\": \"1\"}}}",
      "{\"action\": \"ADD\", \"id\": \"1\", \"parent_id\": \"0\", \"entry_name\": \"a\","
      " \"entry\": {\"name\": \"b\", \"properties\": {\"p\": \"1\", \"q\": \"2\"}}}",
      "{\"action\": \"UPDATE\", \"id\": \"1\", \"parent_id\": \"0\", \"entry_name\": \"a\","
      " \"entry\": {\"name\": \"a\", \"properties\": {\"p\": \"1\", \"q\": \"2\"}}}",
      "{\"action\": \"ADD\", \"id\": \"2\", \"parent_id\": \"0\", \"entry_name\": \"a\","
      " \"entry\": {\"name\": \"a\", \"properties\": {\"p\": \"1\", \"q\": \"2\"}}}",
      "{\"action\": \"ADD\", \"id\": \"1\", \"entry_name\": \"a\","
      " \"entry\": {\"name\": \"a\", \"properties\": {\"p\": \"1\", \"q\": \"2\"}}}",
      // Entries with no properties in several forms, and values that are no
      // strings (which read as empty texts).
      "{\"action\": \"REMOVE\"}",
      "{\"action\": \"REMOVE\", \"entry\": {}}",
      "{\"action\": \"REMOVE\", \"entry\": 7, \"id\": 3}",
      "{\"action\": \"REMOVE\", \"entry\": {\"properties\": {}}}",
      "{\"action\": \"REMOVE\", \"entry\": {\"properties\": {\"k\": 1}}}",
      "{\"action\": \"REMOVE\", \"entry\": {\"properties\": {\"k\": \"\"}}}",
      "{\"action\": \"REMOVE\", \"entry\": {\"properties\": {\"k\": \"\", \"j\": null}}}",
      "{\"action\": \"REMOVE\", \"entry\": {\"properties\": {\"j\": \"\", \"k\": \"\"}}}",
  };
  ombrix_data::json::Parser parser;
  std::vector<simdjson::dom::element> values;
  const std::string array = [&] {
    std::string joined = "[";
    for (size_t i = 0; i < records.size(); ++i) joined += (i ? ", " : "") + records[i];
    return joined + "]";
  }();
  simdjson::dom::element all = parsed(parser, array);
  simdjson::dom::array items = all.get_array().value_unsafe();
  for (simdjson::dom::element item : items) values.push_back(item);
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      const std::optional<ombrix_data::LogLine> left_line = ombrix_data::read_line(values[i]);
      const std::optional<ombrix_data::LogLine> right_line = ombrix_data::read_line(values[j]);
      ASSERT_TRUE(left_line && right_line) << records[i] << " vs " << records[j];
      const ombrix_data::LogLine& left = *left_line;
      const ombrix_data::LogLine& right = *right_line;
      const ombrix_data::RecordView left_view = record_of(values[i]);
      const ombrix_data::RecordView right_view = record_of(values[j]);
      EXPECT_EQ(ombrix_data::same_change(left_view, right_view), left == right)
          << records[i] << " vs " << records[j];
      const int order = ombrix_data::to_json(left).compare(ombrix_data::to_json(right));
      const int compared = ombrix_data::compare_text(left_view, right_view);
      EXPECT_EQ(compared < 0, order < 0) << records[i] << " vs " << records[j];
      EXPECT_EQ(compared == 0, order == 0) << records[i] << " vs " << records[j];
    }
  }
}

}  // namespace

namespace {

// The time of a passphrase change: written after the name, read back by
// every loader, kept by every change, and the later of two kept by a merge.
TEST(PassphraseChangeTest, TheDocumentCarriesItThroughEveryWriter) {
  const ombrix_data::time_point when(std::chrono::microseconds(1700000000123456));
  const std::string plain = written_document();
  ASSERT_EQ(plain.find("passphrase_changed"), std::string::npos);

  const std::string changed(ombrix_data::with_passphrase_change(ombrix_core::SecretString(plain), when));
  EXPECT_EQ(changed, plain.substr(0, plain.size() - 1) +
                         ", \"passphrase_changed\": \"1700000000123456\"}");
  // Set again: replaced, not repeated.
  const ombrix_data::time_point later = when + std::chrono::seconds(1);
  const std::string again(ombrix_data::with_passphrase_change(ombrix_core::SecretString(changed), later));
  EXPECT_EQ(again, plain.substr(0, plain.size() - 1) +
                       ", \"passphrase_changed\": \"1700000001123456\"}");

  // Still the written form, whose log is copied; and every loader reads the time.
  const std::string canonical = plain_written_document();
  ASSERT_TRUE(ombrix_data::scan_log(canonical).canonical);
  EXPECT_TRUE(ombrix_data::scan_log(std::string(
      ombrix_data::with_passphrase_change(ombrix_core::SecretString(canonical), when))).canonical);
  EXPECT_EQ(fully_loaded(changed).passphrase_changed, when);
  EXPECT_EQ(fully_loaded(changed).serialize(), changed);
  ombrix_data::json::Parser parser;
  ombrix_data::ParsedDocument parsed;
  ASSERT_TRUE(ombrix_data::parse_for_entries(parser, changed, parsed));
  Database partly = partly_loaded(parsed);
  EXPECT_EQ(partly.passphrase_changed, when);
  partly.add_data_entry(DataEntry("new", {{"password", "x"}}));
  EXPECT_NE(std::string(partly.serialize()).find(", \"passphrase_changed\": \"1700000000123456\"}"),
            std::string::npos);

  // The later of the two sides, whichever is local.
  const std::string older(ombrix_data::with_passphrase_change(ombrix_core::SecretString(plain), when));
  const std::string newer(ombrix_data::with_passphrase_change(ombrix_core::SecretString(plain), later));
  for (const auto& [local, remote] : {std::pair(older, newer), std::pair(newer, older),
                                      std::pair(plain, newer), std::pair(newer, plain)}) {
    EXPECT_EQ(fully_loaded(std::string(ombrix_data::merge_documents(local, remote).text)).passphrase_changed,
              later);
  }
  EXPECT_EQ(std::string(ombrix_data::merge_documents(plain, plain).text).find("passphrase_changed"),
            std::string::npos);
}

TEST(PassphraseChangeTest, TextThatIsNoDatabaseStaysAsItIs) {
  const ombrix_data::time_point when(std::chrono::microseconds(5));
  for (const std::string text : {"", "[1, 2]", "\"text\"", "{\"a\": 1}", "{\"log\": 3}", "not json",
                                 "{\"log\": [{\"action\": \"MOVE\"}]}"}) {
    EXPECT_EQ(ombrix_data::with_passphrase_change(ombrix_core::SecretString(text), when), text) << text;
  }
  // An empty database document is one.
  EXPECT_EQ(ombrix_data::with_passphrase_change(
                ombrix_core::SecretString("{\"edited\": \"0\", \"entries\": {}, \"log\": [], \"name\": \"\"}"), when),
            "{\"edited\": \"0\", \"entries\": {}, \"log\": [], \"name\": \"\", \"passphrase_changed\": \"5\"}");
}

}  // namespace

namespace {

// A database loaded for a change keeps its earlier records where they stand;
// every operation that reads the whole log reads them first, so that it
// answers as for the fully loaded database.
TEST(EarlierRecordsTest, WholeLogOperationsReadThemFirst) {
  for (const std::string& text : {plain_written_document(), written_document()}) {
    ombrix_data::json::Parser parser;
    ombrix_data::ParsedDocument parsed;
    ASSERT_TRUE(ombrix_data::parse_for_entries(parser, text, parsed));
    const Database full = fully_loaded(text);
    const Database partly = partly_loaded(parsed);
    ASSERT_GT(partly.earlier.count, 0u) << text;
    EXPECT_LT(partly.log.size(), full.log.size());

    EXPECT_EQ(partly, full);
    const ombrix_data::Diff compared = ombrix_data::diff(partly, full);
    EXPECT_EQ(compared.common.size(), full.log.size());
    EXPECT_TRUE(compared.left.empty() && compared.right.empty());

    Database replayed = partly;
    replayed.collapse_log();
    EXPECT_EQ(replayed.earlier.count, 0u);
    EXPECT_EQ(replayed.log, full.log);
    Database full_replayed = full;
    full_replayed.collapse_log();
    EXPECT_EQ(replayed.entries, full_replayed.entries);

    Database read = partly;
    read.add_data_entry(DataEntry("new", {{"password", "x"}}));
    const std::string written(read.serialize());
    read.read_earlier_records();
    EXPECT_EQ(read.log.size(), full.log.size() + 1);
    EXPECT_EQ(read.log[read.log.size() - 1].parent_id, full.log.back().id);
    // Written the same with the records read or kept.
    EXPECT_EQ(std::string(read.serialize()), written);
  }
}

}  // namespace
