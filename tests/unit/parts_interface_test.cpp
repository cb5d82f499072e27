// A program written from the data model's, the cryptography's, the
// storage's, the paths' and the codec's own interfaces alone (their headers,
// namespaces and signatures), doing what the commands do with them: a
// database made, changed, sealed into a file, read back, compared and
// merged; and the edge cases of those interfaces that the tables of the
// other tests do not hold.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ombrix/base64.h"
#include "ombrix/data/data.h"
#include "ombrix/data/errors.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/errors.h"
#include "ombrix/storage/encrypted_storage.h"
#include "ombrix/storage/local.h"
#include "paths.h"

namespace {

using ombrix_data::Database;
using ombrix_data::DataEntry;
using ombrix_data::LogLine;

// The tests run the data model, the key derivation and sealing, the two storages, the path helpers
// and the Base64 codec through their public calls alone. The first follows one database from a
// derived key through a sealed file and back, then turns the file into text, changes two copies
// apart and merges them. The later ones pin single rules: the file layout, accepted names, prefix
// search, property refusals, log comparison and log chaining. This fixture gives each test that
// needs files a fresh directory, under which the storages write "work" and "plain".
class PartsInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/ombrix-parts-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The files this test writes: the database and its directory.
    unlink((dir_ + "/work").c_str());
    unlink((dir_ + "/plain").c_str());
    // rmdir removes only an empty directory, so any further file a test leaves here needs its own
    // unlink above. The unlink results are ignored because not every test writes both files.
    rmdir(dir_.c_str());
  }

  std::string dir_;
};

TEST_F(PartsInterfaceTest, ADatabaseFromCreationToMerge) {
  // A database is created under a passphrase, as createDB does.
  const std::string path = dir_ + "/work";
  const ombrix_storage::EncryptedStorage storage(path);
  // The key carries its salt, and the write below stores that salt in the file. This is how
  // read_key_salt can later return it without any passphrase.
  const ombrix_enc::Key key = ombrix_enc::derive_key("correct horse", ombrix_enc::generate_key_salt());
  Database created;
  EXPECT_FALSE(created.is_unsaved());
  created.write(storage, key);
  // Not strictly greater, because both times may fall on the same clock tick.
  EXPECT_GE(created.saved, created.instantiated);

  // An entry is added, as createEntry does: salt, key, read, change, write.
  const std::string salt = storage.read_key_salt();
  ASSERT_EQ(salt.size(), 16u);
  // The same passphrase and salt must give an equal key, or the read on the next line would throw.
  const ombrix_enc::Key same = ombrix_enc::derive_key("correct horse", salt);
  Database database = ombrix_data::read(storage, same);
  EXPECT_FALSE(database.is_unsaved());
  database.add_data_entry(DataEntry("mail", {{"password", "pw"}, {"username", "ada"}}));
  // The refused entry has no properties, so the property names checked after the read back also
  // show that it did not replace the first "mail".
  EXPECT_THROW(database.add_data_entry(DataEntry("mail", {})), ombrix_data::EntryAlreadyExists);
  DataEntry bank("bank", {});
  bank.add_property("notes", "safe");
  EXPECT_THROW(bank.add_property("notes"), ombrix_data::EntryAlreadyHasProperty);
  EXPECT_EQ(bank.get_property_value("notes"), "safe");
  database.add_data_entry(bank);
  EXPECT_TRUE(database.is_unsaved());
  database.write(storage, same);
  EXPECT_FALSE(database.is_unsaved());

  // Read back whole, and refused under another passphrase.
  const Database back = ombrix_data::read(storage, same);
  EXPECT_EQ(back, database);
  // The keys come back sorted by name, although "mail" was added before "bank".
  EXPECT_EQ(back.get_entry_keys(), (std::vector<std::string>{"bank", "mail"}));
  EXPECT_EQ(back.get_entry("mail").get_property_names(),
            (std::vector<std::string>{"password", "username"}));
  try {
    back.get_entry("post");
    ADD_FAILURE() << "an absent entry was found";
  } catch (const ombrix_data::EntryDoesNotExist& error) {
    EXPECT_EQ(error.error_code, "entry_does_not_exist");
    EXPECT_EQ(error.error_message, "Could not find an entry with name \"post\" in database \"\".");
  }
  // The salt is the right one, so the passphrase alone causes the refusal.
  EXPECT_THROW(ombrix_data::read(storage, ombrix_enc::derive_key("wrong", salt)),
               ombrix_data::DatabaseLoadError);

  // The remote copy's texts, as fetchSalt and fetchEncrypted give them.
  const std::string remote_salt = ombrix_base_64::encode(storage.read_key_salt());
  // Taken now, while the file still holds both entries; the write at the end of the test replaces
  // the file but not this text.
  const std::string remote_content =
      ombrix_base_64::encode(ombrix_enc::message_to_string(storage.read()));
  EXPECT_THROW(ombrix_base_64::decode(remote_content + "="), ombrix_base_64::Base64DecodeError);

  // Another device changes its copy; the two are compared and merged.
  Database other = ombrix_data::load(std::string(back.serialize()));
  other.update_entry(DataEntry("mail", {{"password", "new"}, {"username", "ada"}}));
  database.remove_data_entry("bank");
  // The two shared records are the additions of "mail" and "bank". The left side then holds the
  // removal of "bank" and the right side the update of "mail".
  const ombrix_data::Diff compared = ombrix_data::diff(database, other);
  EXPECT_EQ(compared.common.size(), 2u);
  ASSERT_EQ(compared.left.size(), 1u);
  ASSERT_EQ(compared.right.size(), 1u);
  EXPECT_TRUE(compared.conflicts.empty());  // one side removed bank, the other changed mail

  const ombrix_enc::EncryptedMessage message = ombrix_enc::message_from_string(
      ombrix_base_64::decode(remote_content));
  EXPECT_EQ(ombrix_data::load(std::string(ombrix_enc::decrypt_message(message, same))), back);
  Database merged;
  // The shared records go in first, because each appended record takes the one before it as its
  // parent and the later changes build on both additions.
  merged.append_log(compared.common);
  merged.append_log(ombrix_data::merge_order(compared));
  EXPECT_EQ(merged.get_entry_keys(), std::vector<std::string>{"mail"});
  EXPECT_EQ(merged.get_entry("mail").get_property_value("password"), "new");
  // Starts at 1 because the first record has no predecessor in the log.
  for (size_t i = 1; i < merged.log.size(); ++i) {
    EXPECT_EQ(merged.log[i].parent_id, merged.log[i - 1].id);
  }
  // The key is derived afresh from the salt that went through Base64. Reading with the earlier key
  // then succeeds only if that salt came back unchanged.
  merged.write(storage, ombrix_enc::derive_key("correct horse", ombrix_base_64::decode(remote_salt)));
  EXPECT_EQ(ombrix_data::read(storage, same), merged);
}

TEST_F(PartsInterfaceTest, TheFileContainerByteByByte) {
  const ombrix_storage::LocalStorage plain(dir_ + "/plain");
  EXPECT_EQ(plain.get_temp_path(), dir_ + "/plain.tmp");
  // Nothing has been written yet, and an absent file gives an empty version instead of an
  // exception.
  EXPECT_EQ(plain.read_file_version(), "");
  plain.write("0123456789");
  EXPECT_EQ(plain.read_file_version(), "OXDB001");
  EXPECT_EQ(plain.read(0), "0123456789");
  // The offset counts from the start of the content, not of the file: 0 gives all ten characters
  // without the version tag, and 4 skips "0123".
  EXPECT_EQ(plain.read(4), "456789");

  const ombrix_storage::EncryptedStorage storage(dir_ + "/work");
  const ombrix_enc::Key key = ombrix_enc::derive_key("", ombrix_enc::generate_key_salt());
  storage.write(ombrix_core::SecretString("hello"), key);
  EXPECT_EQ(storage.read_key_salt(), key.salt());
  const std::string sealed = ombrix_enc::message_to_string(storage.read());
  // Sealing adds 40 bytes to the text, so the five of "hello" become 45.
  EXPECT_EQ(sealed.size(), 5u + 40u);
  EXPECT_EQ(storage.read(key), "hello");
  // This overload stores a message that is already sealed, so it takes the salt instead of a key.
  // The old key must still open the result.
  storage.write(ombrix_enc::message_from_string(sealed), key.salt());
  EXPECT_EQ(storage.read(key), "hello");
}

TEST(PartsInterfacePathsTest, TheDataDirectoryAndItsNames) {
  const std::string prefix = ombrix_controller::get_app_data_path_prefix();
  ASSERT_FALSE(prefix.empty());
  EXPECT_EQ(prefix.back(), '/');
  EXPECT_EQ(ombrix_controller::get_database_path("vault"), prefix + "vault");
  EXPECT_EQ(ombrix_controller::get_database_path("a/b"), prefix + "a/b");
  // Two dots inside a longer name are accepted; the names refused below have ".." as a whole path
  // component.
  EXPECT_EQ(ombrix_controller::get_database_path("x..y"), prefix + "x..y");
  for (const char* refused : {"..", "../x", "x/../../y"}) {
    EXPECT_THROW(ombrix_controller::get_database_path(refused), ombrix_core::Failure) << refused;
  }
}

TEST(PartsInterfaceBufferTest, AnOutputAreaOfItsSize) {
  ombrix_enc::Buffer area(48);
  EXPECT_EQ(area.max_length, 48u);
  EXPECT_EQ(area.length, 0u);
  ASSERT_NE(area.buffer, nullptr);
  area.buffer[0] = 'x';
  // The caller sets the length after filling the area, and release returns that many bytes: 1 of
  // the 48 here.
  area.length = 1;
  EXPECT_EQ(area.release(), "x");
}

TEST(DatabaseSearchTest, SearchNameIsABytewisePrefixMatch) {
  Database database;
  for (const char* name : {"Ab", "ab", "abc", "b"}) database.add_data_entry(DataEntry(name, {}));
  // "Ab" is left out because case counts, and "abc" is included because the name must start with
  // the query. The reverse does not hold, so "abcd" finds nothing.
  EXPECT_EQ(database.search_name("ab"), (std::vector<std::string>{"ab", "abc"}));
  EXPECT_EQ(database.search_name(""), (std::vector<std::string>{"Ab", "ab", "abc", "b"}));
  EXPECT_EQ(database.search_name("abcd"), std::vector<std::string>{});
}

TEST(DataEntryTest, PropertyOperationsAndTheirRefusals) {
  DataEntry entry("mail", {});
  entry.set_property("Notes", "a");
  entry.set_property("notes", "b");
  EXPECT_EQ(entry.get_property_names(), (std::vector<std::string>{"Notes", "notes"}));
  // Kept to show that the refused calls below leave the edited time alone.
  const auto edited = entry.edited;
  EXPECT_THROW(entry.add_property("notes", "c"), ombrix_data::EntryAlreadyHasProperty);
  EXPECT_EQ(entry.get_property_value("notes"), "b");
  EXPECT_EQ(entry.edited, edited);
  EXPECT_THROW(entry.remove_property("url"), ombrix_data::PropertyDoesNotExist);
  EXPECT_THROW(entry.get_property_value("url"), ombrix_data::PropertyDoesNotExist);
  EXPECT_EQ(entry.edited, edited);
  entry.remove_property("Notes");
  // A successful removal may land on the same clock tick, so an equal time is accepted.
  EXPECT_GE(entry.edited, edited);
  EXPECT_EQ(entry.get_property_names(), std::vector<std::string>{"notes"});
  // Equality ignores the edited time.
  DataEntry same("mail", {{"notes", "b"}});
  EXPECT_EQ(entry, same);
  same.set_property("notes", "c");
  EXPECT_NE(entry, same);
}

// The comparison of two logs by record identity, against hand-made logs.
LogLine record(const char* id, const char* name, long long micros) {
  // The parent id stays empty, so the diff cases below must match without parent links.
  return LogLine(id, "", ombrix_data::time_point(std::chrono::microseconds(micros)),
                 ombrix_data::ADD, name, DataEntry(name, {}));
}

Database with_log(std::vector<LogLine> log) {
  Database database;
  // Only the log is set; the entries are not built from it and the records are not chained.
  database.log = std::move(log);
  return database;
}

std::vector<std::string> ids(const std::vector<LogLine>& log) {
  std::vector<std::string> out;
  for (const LogLine& line : log) out.push_back(line.id);
  return out;
}

TEST(DiffTest, ComparesLogsByRecordIdentity) {
  // a, b and d all concern P and only c concerns Q, so P alone can be changed on both sides.
  const LogLine a = record("a", "P", 1), b = record("b", "P", 2), c = record("c", "Q", 3),
                d = record("d", "P", 4);
  struct Case {
    std::vector<LogLine> left, right;
    std::vector<std::string> common, only_left, only_right, conflicts;
  };
  // The common part ends at the first difference. In the last case c is in both logs but comes
  // after b and d differ, so it is not common; it is listed on the left only, and Q is no
  // conflict.
  const Case cases[] = {
      {{a, b}, {a, b}, {"a", "b"}, {}, {}, {}},
      {{a}, {a, b, c}, {"a"}, {}, {"b", "c"}, {}},
      {{a, b, c}, {a}, {"a"}, {"b", "c"}, {}, {}},
      {{}, {a, b}, {}, {}, {"a", "b"}, {}},
      {{a, b}, {}, {}, {"a", "b"}, {}, {}},
      // Both sides add records for P after the shared one; only the left one for Q.
      {{a, b, c}, {a, d}, {"a"}, {"b", "c"}, {"d"}, {"P"}},
      // [A, B, C] against [A, D, C]: C is one record, kept once, on the left.
      {{a, b, c}, {a, d, c}, {"a"}, {"b", "c"}, {"d"}, {"P"}},
  };
  for (const Case& test : cases) {
    const ombrix_data::Diff result = ombrix_data::diff(with_log(test.left), with_log(test.right));
    EXPECT_EQ(ids(result.common), test.common);
    EXPECT_EQ(ids(result.left), test.only_left);
    EXPECT_EQ(ids(result.right), test.only_right);
    std::vector<std::string> names;
    for (const ombrix_data::Conflict& conflict : result.conflicts) {
      names.push_back(conflict.entry_name);
      for (const LogLine& line : conflict.left) EXPECT_EQ(line.entry_name, conflict.entry_name);
      for (const LogLine& line : conflict.right) EXPECT_EQ(line.entry_name, conflict.entry_name);
    }
    EXPECT_EQ(names, test.conflicts);
  }
}

TEST(AppendLogTest, ChainsEachAppendedRecordToTheOneBefore) {
  Database database = with_log({record("p", "P", 1)});
  database.append_log({record("x", "X", 2), record("y", "Y", 3)});
  EXPECT_EQ(database.log[1].parent_id, "p");
  EXPECT_EQ(database.log[2].parent_id, "x");
  // P is among the keys although with_log put it only in the log, so the result covers the earlier
  // records as well as the appended ones.
  EXPECT_EQ(database.get_entry_keys(), (std::vector<std::string>{"P", "X", "Y"}));
  EXPECT_EQ(database.edited, ombrix_data::time_point(std::chrono::microseconds(3)));

  Database empty;
  LogLine first = record("x", "X", 2);
  first.parent_id = "kept";
  empty.append_log({first, record("y", "Y", 3)});
  // With no record before it, the first one keeps the parent id it came with; only the second is
  // relinked.
  EXPECT_EQ(empty.log[0].parent_id, "kept");
  EXPECT_EQ(empty.log[1].parent_id, "x");
}

TEST(LastEditedTest, TheLatestOfTheDatabaseAndItsEntries) {
  Database database;
  database.edited = ombrix_data::time_point(std::chrono::microseconds(5));
  EXPECT_EQ(database.get_last_edited(), database.edited);
  DataEntry later("e", {});
  later.edited = ombrix_data::time_point(std::chrono::microseconds(9));
  // Placed straight into the map so that the database's own time stays at 5 and the 9 can come
  // only from the entry.
  database.entries.emplace("e", later);
  EXPECT_EQ(database.get_last_edited(), later.edited);
}

}  // namespace
