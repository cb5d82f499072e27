#include "ombrix/data/errors.h"
#include "ombrix/errors.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace {

using ombrix::data::DatabaseLoadError;
using ombrix::data::EntryAlreadyExists;
using ombrix::data::EntryAlreadyHasProperty;
using ombrix::data::EntryDoesNotExist;
using ombrix::data::PropertyDoesNotExist;

TEST(ErrorsTest, CodesAndMessagesThroughConcreteClass) {
  const DatabaseLoadError load;
  EXPECT_EQ(load.error_code, "database_load_error");
  EXPECT_EQ(load.error_message, "Could not load database.");

  const EntryDoesNotExist missing("mail", "personal");
  EXPECT_EQ(missing.error_code, "entry_does_not_exist");
  EXPECT_EQ(missing.error_message,
            "Could not find an entry with name \"mail\" in database \"personal\".");

  const EntryAlreadyExists duplicate("mail", "personal");
  EXPECT_EQ(duplicate.error_code, "entry_already_exists");
  EXPECT_EQ(duplicate.error_message,
            "An entry with name \"mail\" already exists in database \"personal\".");

  const EntryAlreadyHasProperty has("username", "mail");
  EXPECT_EQ(has.error_code, "entry_already_has_property");
  EXPECT_EQ(has.error_message,
            "A property with name \"username\" already exists in entity \"mail\".");

  const PropertyDoesNotExist no_property("notes", "mail");
  EXPECT_EQ(no_property.error_code, "property_does_not_exist");
  EXPECT_EQ(no_property.error_message,
            "Could not find a property \"notes\" in entry \"mail\".");
}

TEST(ErrorsTest, CopyKeepsMessage) {
  const EntryDoesNotExist original("mail", "personal");
  const EntryDoesNotExist copy(original);
  EXPECT_EQ(copy.error_code, "entry_does_not_exist");
  EXPECT_EQ(copy.error_message, original.error_message);
}

TEST(ErrorsTest, EmptyDatabaseName) {
  const EntryDoesNotExist e("mail", "");
  EXPECT_EQ(e.error_message, "Could not find an entry with name \"mail\" in database \"\".");
}

TEST(ErrorsTest, LongNameIsCutAt8191Bytes) {
  // A patterned name, so that the cut position is visible in the result.
  std::string name;
  while (name.size() < 10000) name += std::to_string(name.size()) + ",";
  const EntryAlreadyExists e(name, "personal");

  const std::string prefix = "An entry with name \"";
  ASSERT_EQ(e.error_message.size(), 8191u);
  EXPECT_EQ(e.error_message, prefix + name.substr(0, 8191 - prefix.size()));
}

TEST(ErrorsTest, FormatterCutsOnlyBeyond8191Bytes) {
  const std::string exact(8191, 'x');
  EXPECT_EQ(compile_error_template("%s", exact.c_str()), exact);
  const std::string longer(8192, 'y');
  EXPECT_EQ(compile_error_template("%s", longer.c_str()), std::string(8191, 'y'));
}

TEST(ErrorsTest, ArgumentsAreNotFormats) {
  const PropertyDoesNotExist e("%s%d%n%%", "a%sb");
  EXPECT_EQ(e.error_message, "Could not find a property \"%s%d%n%%\" in entry \"a%sb\".");
}

TEST(ErrorsTest, ArgumentStopsAtNul) {
  const EntryAlreadyHasProperty e(std::string("user\0name", 9), "mail");
  EXPECT_EQ(e.error_message, "A property with name \"user\" already exists in entity \"mail\".");
}

// Throws `error` inside a handler for std::exception and reports whether it
// reached the handler of its own class instead.
template <typename Error>
bool PassesStdExceptionHandler(const Error& error) {
  try {
    try {
      throw error;
    } catch (const std::exception&) {
      return false;
    }
  } catch (const Error& caught) {
    return caught.error_code == error.error_code;
  }
  return false;
}

TEST(ErrorsTest, StdExceptionHandlerDoesNotCatch) {
  EXPECT_TRUE(PassesStdExceptionHandler(DatabaseLoadError()));
  EXPECT_TRUE(PassesStdExceptionHandler(EntryDoesNotExist("a", "b")));
  EXPECT_TRUE(PassesStdExceptionHandler(EntryAlreadyExists("a", "b")));
  EXPECT_TRUE(PassesStdExceptionHandler(EntryAlreadyHasProperty("a", "b")));
  EXPECT_TRUE(PassesStdExceptionHandler(PropertyDoesNotExist("a", "b")));
}

}  // namespace
