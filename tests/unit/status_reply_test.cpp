// The replies of the entry commands, and their refusals as the data model words them.
#include "ombrix/service/status_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "ombrix/data/json.h"

namespace {

using ombrix_data::EntryAlreadyExists;
using ombrix_data::EntryDoesNotExist;
using ombrix_service::refusal_reply;

// The "error" message of a reply, checking that the reply is the error
// reply of `type`.
std::string message_of(const ombrix_core::SecretString& reply, const char* type) {
  // The parser owns the memory that the parsed element and its string views point into, so it has
  // to outlive them, and the message is copied into a std::string before it goes away.
  ombrix_data::json::Parser parser;
  simdjson::dom::element parsed;
  EXPECT_TRUE(ombrix_data::json::parse(parser, reply, parsed)) << reply;
  EXPECT_EQ(std::string_view(parsed["status"]), "error");
  EXPECT_EQ(std::string_view(parsed["type"]), type);
  return std::string(std::string_view(parsed["error"]));
}

TEST(StatusReplyTest, TheTwoReplies) {
  // The data argument is JSON text and goes in as it is, so [1] stays an array, while the error
  // message is a plain string whose quotes are escaped.
  EXPECT_EQ(ombrix_service::success_reply("[1]"), "{\"data\": [1], \"status\": \"success\"}");
  EXPECT_EQ(ombrix_service::error_reply("db_error", "a \"b\""),
            "{\"error\": \"a \\\"b\\\"\", \"status\": \"error\", \"type\": \"db_error\"}");
}

TEST(RefusalReplyTest, NamesTheEntryAndTheDatabase) {
  EXPECT_EQ(message_of(refusal_reply(EntryDoesNotExist("mail", "personal")),
                       "entry_does_not_exist"),
            "Could not find an entry with name \"mail\" in database \"personal\".");
  EXPECT_EQ(message_of(refusal_reply(EntryAlreadyExists("mail", "personal")),
                       "entry_already_exists"),
            "An entry with name \"mail\" already exists in database \"personal\".");
  EXPECT_EQ(message_of(refusal_reply(EntryDoesNotExist("mail", "")), "entry_does_not_exist"),
            "Could not find an entry with name \"mail\" in database \"\".");
}

// Names that hold conversion sequences such as %s and %n must come back byte for byte. If a name
// were used as the format string itself, these would read or write through arguments that do not
// exist.
TEST(RefusalReplyTest, NamesAreDataNotFormats) {
  EXPECT_EQ(message_of(refusal_reply(EntryAlreadyExists("%s%d%n%%", "a%sb")),
                       "entry_already_exists"),
            "An entry with name \"%s%d%n%%\" already exists in database \"a%sb\".");
}

TEST(RefusalReplyTest, ANameEndsAtItsFirstNulByte) {
  // The lengths 9 and 4 are given because a std::string built from the bare literal would already
  // stop at the NUL, and the reply would have nothing to cut.
  EXPECT_EQ(message_of(refusal_reply(EntryDoesNotExist(std::string("user\0name", 9),
                                                       std::string("db\0x", 4))),
                       "entry_does_not_exist"),
            "Could not find an entry with name \"user\" in database \"db\".");
}

TEST(RefusalReplyTest, TheMessageIsCutAt8191Bytes) {
  // A patterned name, so that the cut position is visible in the result.
  std::string name;
  while (name.size() < 10000) name += std::to_string(name.size()) + ",";
  // The prefix is 20 bytes, so a message cut at 8191 bytes holds the first 8171 bytes of the name
  // and neither the closing quote nor the database.
  const std::string prefix = "An entry with name \"";
  const std::string message =
      message_of(refusal_reply(EntryAlreadyExists(name, "personal")), "entry_already_exists");
  ASSERT_EQ(message.size(), 8191u);
  EXPECT_EQ(message, prefix + name.substr(0, 8191 - prefix.size()));

  // A message of exactly 8191 bytes is whole.
  const std::string suffix = "\" already exists in database \"\".";
  // With the prefix of 20 bytes and the suffix of 32, the name that just fits is 8191 - 20 - 32 =
  // 8139 bytes long.
  const std::string fitting(8191 - prefix.size() - suffix.size(), 'x');
  const std::string whole =
      message_of(refusal_reply(EntryAlreadyExists(fitting, "")), "entry_already_exists");
  EXPECT_EQ(whole, prefix + fitting + "\" already exists in database \"\".");
  EXPECT_EQ(whole.size(), 8191u);
}

}  // namespace
