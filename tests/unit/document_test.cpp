#include "ombrix/data/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrix/data/data.h"
#include "ombrix/data/json.h"

namespace {

using ombrix_data::Database;
using ombrix_data::DatabaseLoadError;
using ombrix_data::DataEntry;
using ombrix_data::PartlyLoadedDatabase;

simdjson::dom::element parsed(simdjson::dom::parser& parser, const std::string& text) {
  simdjson::dom::element value;
  EXPECT_TRUE(ombrix_data::json::parse(parser, text, value)) << text;
  return value;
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
  return database.serialize();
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
    simdjson::dom::parser parser;
    simdjson::dom::element document = parsed(parser, text);
    const PartlyLoadedDatabase partly = ombrix_data::load_keeping_parsed_log(document);
    const Database full = ombrix_data::load(document);
    EXPECT_EQ(ombrix_data::serialize(partly), full.serialize()) << text;
    EXPECT_EQ(partly.database.entries, full.entries) << text;
    EXPECT_EQ(partly.database.name, full.name) << text;
    EXPECT_EQ(partly.database.edited, full.edited) << text;
  }
}

TEST(PartlyLoadedDatabaseTest, RecordsAreWrittenAsAfterReadingThem) {
  const std::vector<std::string> records = {
      "{\"action\": \"ADD\"}",
      "{\"t\": \"17\", \"action\": \"REMOVE\", \"entry\": {\"properties\": {\"b\": \"\", \"a\": \"\"}}}",
      "{\"action\": \"UPDATE\", \"action\": \"ADD\", \"entry\": null, \"entry_name\": \"\\u2029\"}",
  };
  for (const std::string& text : records) {
    simdjson::dom::parser parser;
    simdjson::dom::element record = parsed(parser, text);
    std::string streamed;
    ombrix_data::append_record_json(streamed, record);
    EXPECT_EQ(streamed, ombrix_data::LogLine(record).to_json()) << text;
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
    simdjson::dom::parser parser;
    simdjson::dom::element document = parsed(parser, text);
    EXPECT_THROW(ombrix_data::load(document), DatabaseLoadError) << text;
    EXPECT_THROW(ombrix_data::load_keeping_parsed_log(document), DatabaseLoadError) << text;
  }
}

// A change through the partly loaded database chains to the document's last
// record and writes what the fully loaded one writes with the same record.
TEST(PartlyLoadedDatabaseTest, ChangesChainToTheDocumentsLastRecord) {
  for (const std::string& text : {written_document(), std::string("{\"name\": \"n\"}")}) {
    simdjson::dom::parser parser;
    simdjson::dom::element document = parsed(parser, text);
    PartlyLoadedDatabase partly = ombrix_data::load_keeping_parsed_log(document);
    Database full = ombrix_data::load(document);

    partly.database.add_data_entry(DataEntry("new", {{"password", "x"}}));
    partly.database.update_entry(DataEntry("new", {{"password", "y"}}));
    const size_t before = full.log.size();
    const auto& added = partly.database.log;
    ASSERT_GE(added.size(), 2u);
    EXPECT_EQ(added[added.size() - 2].parent_id, before == 0 ? "" : full.log.back().id);
    full.log.insert(full.log.end(), added.end() - 2, added.end());
    full.entries = partly.database.entries;
    full.edited = partly.database.edited;
    EXPECT_EQ(ombrix_data::serialize(partly), full.serialize()) << text;
    EXPECT_THROW(partly.database.add_data_entry(DataEntry("new", {})),
                 ombrix_data::EntryAlreadyExists);
  }
}

}  // namespace
