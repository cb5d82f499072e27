// The data model's errors: what each concrete class reports through its own
// fields, how the formatted ones are cut, and that no handler of standard
// exceptions catches them.
#include "ombrix/data/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#include "ombrix/errors.h"

namespace {

using ombrix_data::DatabaseLoadError;
using ombrix_data::EntryAlreadyExists;
using ombrix_data::EntryAlreadyHasProperty;
using ombrix_data::EntryDoesNotExist;
using ombrix_data::PropertyDoesNotExist;

// The cut is silent: overlong output gives the first 8191 bytes, with no exception and no mark
// that text is missing.
TEST(CompileErrorTemplateTest, FormatsLikePrintfIntoAtMost8191Bytes) {
  EXPECT_EQ(compile_error_template("%s and %s", "a", "b"), "a and b");
  EXPECT_EQ(compile_error_template("no placeholders"), "no placeholders");
  // 9000 bytes is 809 past the limit, so the expected value is exactly 8191 of the same letter and
  // the rest is dropped.
  const std::string long_text(9000, 'x');
  EXPECT_EQ(compile_error_template("%s", long_text.c_str()), std::string(8191, 'x'));
}

TEST(ConcreteErrorsTest, CodesAndMessagesThroughTheirOwnClass) {
  struct Case {
    std::string code;
    std::string message;
    std::string expected_code;
    std::string expected_message;
  };
  // Each row builds its error twice, once per field, and copies both strings into the Case before
  // the temporaries die. The row with the NUL byte needs the explicit length 4, since a plain
  // literal would already end at the "u" and never put the NUL into the name.
  const Case cases[] = {
      {DatabaseLoadError().error_code, DatabaseLoadError().error_message, "database_load_error",
       "Could not load database."},
      {EntryDoesNotExist("mail", "personal").error_code,
       EntryDoesNotExist("mail", "personal").error_message, "entry_does_not_exist",
       "Could not find an entry with name \"mail\" in database \"personal\"."},
      // An empty database name: the quotes enclose nothing, the full stop stays.
      {EntryDoesNotExist("mail", "").error_code, EntryDoesNotExist("mail", "").error_message,
       "entry_does_not_exist", "Could not find an entry with name \"mail\" in database \"\"."},
      {EntryAlreadyExists("mail", "personal").error_code,
       EntryAlreadyExists("mail", "personal").error_message, "entry_already_exists",
       "An entry with name \"mail\" already exists in database \"personal\"."},
      {EntryAlreadyHasProperty("url", "mail").error_code,
       EntryAlreadyHasProperty("url", "mail").error_message, "entry_already_has_property",
       "A property with name \"url\" already exists in entity \"mail\"."},
      // Names are data, never formats.
      {PropertyDoesNotExist("%d%s%n", "mail").error_code,
       PropertyDoesNotExist("%d%s%n", "mail").error_message, "property_does_not_exist",
       "Could not find a property \"%d%s%n\" in entry \"mail\"."},
      // A name ends at its first NUL byte.
      {PropertyDoesNotExist(std::string("u\0rl", 4), "mail").error_code,
       PropertyDoesNotExist(std::string("u\0rl", 4), "mail").error_message,
       "property_does_not_exist", "Could not find a property \"u\" in entry \"mail\"."},
  };
  // Both fields are soft checks, so one wrong row does not hide the rows after it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.expected_code);
    EXPECT_EQ(c.message, c.expected_message);
  }
}

TEST(ConcreteErrorsTest, ALongNameCutsTheMessageAt8191Bytes) {
  // The prefix below is 20 bytes, so 8191 - 20 = 8171 of the 10000 letters survive. The closing
  // quote and the database name are lost, because the cut falls on the finished message and not on
  // the name.
  const std::string name(10000, 'n');
  const EntryAlreadyExists error(name, "personal");
  const std::string prefix = "An entry with name \"";
  // A wrong length stops the test here, before the full texts are compared.
  ASSERT_EQ(error.error_message.size(), 8191u);
  EXPECT_EQ(error.error_message, prefix + name.substr(0, 8191 - prefix.size()));
}

TEST(ConcreteErrorsTest, CopiesKeepTheirFields) {
  const EntryDoesNotExist original("mail", "personal");
  // The copy itself is under test: a reference, as the linter would prefer, would compare the
  // object with itself.
  const EntryDoesNotExist copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.error_code, original.error_code);
  EXPECT_EQ(copy.error_message, original.error_message);
  EXPECT_EQ(copy.message_template, original.message_template);
}

TEST(ConcreteErrorsTest, NoStandardExceptionHandlerCatchesThem) {
  // Settled at compile time for this one class; the throws below test the concrete classes at run
  // time.
  static_assert(!std::is_base_of_v<std::exception, SimpleTemplateException>);
  // Tells which handler takes the exception. The inner block offers it to std::exception first; if
  // that does not match, it travels on to the outer handler for EncryptedDBError. An exception
  // that fits neither leaves the lambda, and the test fails on it.
  const auto caught_as_std = [](auto&& throw_it) {
    try {
      try {
        throw_it();
      } catch (const std::exception&) {
        return true;
      }
    } catch (const ombrix_data::EncryptedDBError&) {
      return false;
    }
    return false;
  };
  // Each class is thrown as its own type, since handlers are matched against the type of the
  // thrown object.
  EXPECT_FALSE(caught_as_std([] { throw DatabaseLoadError(); }));
  EXPECT_FALSE(caught_as_std([] { throw EntryDoesNotExist("a", "b"); }));
  EXPECT_FALSE(caught_as_std([] { throw EntryAlreadyExists("a", "b"); }));
  EXPECT_FALSE(caught_as_std([] { throw EntryAlreadyHasProperty("a", "b"); }));
  EXPECT_FALSE(caught_as_std([] { throw PropertyDoesNotExist("a", "b"); }));
}

}  // namespace
