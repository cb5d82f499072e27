// The vault of the service layer: one derivation, then calls on the file as
// it is, with the commands' records and the commands' view of them.
#include "ombrix/service/vault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>
#include <string>

#include "ombrix/base64.h"
#include "ombrix/failure.h"
#include "ombrix/service/commands.h"
#include "ombrix/service/companions.h"
#include "ombrix/text_source.h"
#include "service_support.h"

namespace {

using ombrix_test::file_bytes;
using ombrix_test::StringSource;

using ombrix_core::FailureKind;
using ombrix_service::Vault;
using ombrix_service::VaultOptions;

// The kind of the failure that `call` throws, or kInternal when none.
template <class Call>
FailureKind failure_of(Call call) {
  try {
    call();
  } catch (const ombrix_core::Failure& failure) {
    return failure.kind();
  }
  // No test here expects kInternal, so a call that wrongly succeeds shows up as a mismatch of
  // kinds. Exceptions other than Failure are not caught and fail the test by themselves.
  return FailureKind::kInternal;
}

// Options for a vault whose file does not exist yet. With the default options a missing file is
// refused with kNotFound, as the first test shows.
VaultOptions creating() {
  VaultOptions options;
  options.create = true;
  return options;
}

// Gives each test a directory of its own. path_ names a file in it that does not exist at first,
// so each test decides whether the vault or a command creates it.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/ombrix-vault-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/db";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string directory_;
  std::string path_;
};

TEST_F(VaultTest, OpeningRefusals) {
  EXPECT_EQ(failure_of([&] { Vault(path_, "pw", VaultOptions()); }), FailureKind::kNotFound);
  // The refused opening must not have left an empty file or a new database behind.
  EXPECT_FALSE(std::filesystem::exists(path_));
  ombrix_service::create_db(path_, "pw");
  EXPECT_EQ(failure_of([&] { Vault(path_, "wrong", VaultOptions()); }),
            FailureKind::kCannotOpen);
  // A document that opens but is no database document.
  const std::string damaged = directory_ + "/not-json";
  ombrix_service::write_data(damaged, "pw", "hello");
  // The passphrase is right this time, so the failure comes from the content. It has the same kind
  // as a wrong passphrase, and a caller cannot tell the two apart by kind.
  EXPECT_EQ(failure_of([&] { Vault(damaged, "pw", VaultOptions()); }), FailureKind::kCannotOpen);
}

TEST_F(VaultTest, ChangesAreTheCommandsRecordsAndTheyReadTheCommandsChanges) {
  // This vault stays open through the whole test while the command functions read and change the
  // same file, so neither side may rely on a stale copy.
  Vault vault(path_, "pw", creating());
  EXPECT_EQ(vault.list(), "[]");
  const ombrix_core::SecretString created =
      vault.create("mail", R"({"username": "ada", "password": "hunter2", "url": "u"})");
  EXPECT_NE(created.find(R"("name": "mail")"), std::string::npos);
  EXPECT_NE(created.find(R"("password": "hunter2")"), std::string::npos);

  // The commands see the vault's entry as their own.
  EXPECT_EQ(ombrix_service::fetch_entry(path_, "pw", "mail"),
            R"({"data": {"edited": "0", "name": "mail", "properties": {"password": "hunter2", "url": "u", "username": "ada"}}, "status": "success"})");
  // And the vault sees theirs at its next call.
  ombrix_service::create_entry(
      path_, "pw", R"({"entry_name": "bank", "username": "bob", "password": "pin", "notes": "n"})");
  // The list carries the values of open properties but only the names of secret ones. For "bank"
  // the username appears in full, while "notes" and "password" stand in the "secrets" array
  // without their values.
  const ombrix_core::SecretString listed = vault.list();
  EXPECT_NE(listed.find(R"({"name": "bank", "edited": ")"), std::string::npos);
  EXPECT_NE(listed.find(R"("properties": {"username": "bob"}, "secrets": ["notes", "password"]})"),
            std::string::npos);
  // Searching the whole text for both passwords catches a leak in any field, not just in the part
  // matched above.
  EXPECT_EQ(listed.find("hunter2"), std::string::npos);
  EXPECT_EQ(listed.find("pin"), std::string::npos);

  vault.update("mail", R"({"username": "ada"})");
  vault.rename("mail", "post");
  vault.remove("bank");
  // Reading a missing entry gives the JSON text null and throws nothing, while update, remove and
  // rename of a missing name are changes and take the refusal path.
  EXPECT_EQ(vault.get("mail"), "null");
  EXPECT_EQ(ombrix_service::fetch_entries(path_, "pw"),
            R"({"data": ["post"], "status": "success"})");
  // The history holds the ADD, the UPDATE and the REMOVE of the rename.
  const ombrix_core::SecretString history = vault.history("mail");
  // The vault returns the bare history and the command wraps it in a data and status object, so
  // the same wrapping is added before the two are compared.
  EXPECT_EQ(ombrix_service::entry_history(path_, "pw", "mail"),
            R"({"data": )" + std::string(history) + R"(, "status": "success"})");
}

TEST_F(VaultTest, EntryRefusalsWriteNothing) {
  Vault vault(path_, "pw", creating());
  vault.create("a", "{}");
  // The bytes of the file are compared, not its entries, so a refusal that rewrote the file with
  // the same entries but other bytes would be noticed too.
  const std::string before = file_bytes(path_);
  // Renaming "a" to its own name counts as a taken name. In the last case the free name "c" comes
  // before the taken "a", so a batch that wrote entries one at a time would have changed the file
  // before it failed.
  const struct {
    const char* label;
    std::function<void()> call;
    FailureKind kind;
  } cases[] = {
      {"existing name", [&] { vault.create("a", "{}"); }, FailureKind::kEntryExists},
      {"update of a missing entry", [&] { vault.update("b", "{}"); }, FailureKind::kNoEntry},
      {"removal of a missing entry", [&] { vault.remove("b"); }, FailureKind::kNoEntry},
      {"rename onto an entry", [&] { vault.rename("a", "a"); }, FailureKind::kEntryExists},
      {"empty name", [&] { vault.create("", "{}"); }, FailureKind::kInvalidEntry},
      {"value not a string", [&] { vault.create("c", R"({"n": 1})"); }, FailureKind::kInvalidEntry},
      {"properties not an object", [&] { vault.create("c", "[]"); }, FailureKind::kInvalidEntry},
      {"one entry of many taken",
       [&] { vault.create_many(R"([{"name": "c", "properties": {}}, {"name": "a", "properties": {}}])"); },
       FailureKind::kEntryExists},
  };
  for (const auto& refusal : cases) {
    EXPECT_EQ(failure_of(refusal.call), refusal.kind) << refusal.label;
    EXPECT_EQ(file_bytes(path_), before) << refusal.label;
  }
  // That "c" can be created now also shows that the refused batch left nothing of it in the open
  // vault. The result is the number of entries created.
  EXPECT_EQ(vault.create_many(R"([{"name": "c", "properties": {}}, {"name": "d", "properties": {"x": "y"}}])"),
            2u);
}

TEST_F(VaultTest, SearchFoldsCaseAndNeverLooksAtSecrets) {
  Vault vault(path_, "pw", creating());
  // "ß" folds to "ss", which lower-casing character by character does not do, and "Ö" needs
  // folding beyond ASCII.
  vault.create("Straße", R"({"username": "ÖLAF"})");
  vault.create("other", R"({"password": "strasse-secret", "url": "https://EXAMPLE.org"})");
  EXPECT_NE(vault.search("STRASSE").find(R"("name": "Straße")"), std::string::npos);
  EXPECT_NE(vault.search("ölaf").find("Straße"), std::string::npos);
  // The url is an open property, so its value is searched, here in the middle of the host name.
  EXPECT_NE(vault.search("example").find(R"("name": "other")"), std::string::npos);
  // The password holds "strasse" too, but secrets are never searched.
  EXPECT_EQ(vault.search("secret"), "[]");
}

TEST_F(VaultTest, AnotherSaltLocksTheVaultAndLockWipes) {
  Vault vault(path_, "pw", creating());
  // The command gives the file a new salt behind the vault's back, so the key the vault derived at
  // opening no longer fits. The next call finds this out and locks the vault.
  ombrix_service::change_passphrase(path_, "pw", "new");
  EXPECT_EQ(failure_of([&] { vault.list(); }), FailureKind::kLocked);
  EXPECT_TRUE(vault.is_locked());
  // The locked state lasts, and it is checked before the entry is looked up: there is no entry
  // "a", which an open vault would answer with null.
  EXPECT_EQ(failure_of([&] { vault.get("a"); }), FailureKind::kLocked);

  Vault reopened(path_, "new", VaultOptions());
  reopened.lock();
  // Locking twice has to be harmless.
  reopened.lock();
  EXPECT_TRUE(reopened.is_locked());
  // -1 stands for a locked vault, which keeps it apart from an open vault without a time limit,
  // whose remaining time is the int64 maximum.
  EXPECT_EQ(reopened.idle_remaining_ms(), -1);
  EXPECT_EQ(failure_of([&] { reopened.create("a", "{}"); }), FailureKind::kLocked);

  std::filesystem::remove(path_);
  Vault gone(directory_ + "/other", "pw", creating());
  std::filesystem::remove(directory_ + "/other");
  // A vanished file is reported as kNotFound and not as kLocked, although the vault still holds
  // its key.
  EXPECT_EQ(failure_of([&] { gone.list(); }), FailureKind::kNotFound);
}

TEST_F(VaultTest, IdleTimeLocks) {
  VaultOptions options = creating();
  options.lock_after_ms = 30;
  Vault vault(path_, "pw", options);
  EXPECT_GT(vault.idle_remaining_ms(), 0);
  // Twice the limit of 30 ms. Nothing calls lock(), so the refusal below comes from the elapsed
  // time alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(failure_of([&] { vault.list(); }), FailureKind::kLocked);

  options.create = false;
  // Zero switches the limit off instead of locking at once, and the remaining time is then the
  // int64 maximum. The file exists by now, so create is off.
  options.lock_after_ms = 0;
  Vault never(path_, "pw", options);
  EXPECT_EQ(never.idle_remaining_ms(), std::numeric_limits<int64_t>::max());
}

TEST_F(VaultTest, MergeWithTheHeldKeyOrARemotePassphrase) {
  Vault vault(path_, "pw", creating());
  vault.create("local", "{}");
  // A copy under the vault's own salt: the key it holds opens it.
  const std::string same = directory_ + "/same";
  ASSERT_TRUE(std::filesystem::copy_file(path_, same));
  // The entry goes into the copy only, so the vault can show it just by way of the merge.
  ombrix_service::create_entry(same, "pw", R"({"entry_name": "from-same"})");
  const std::string salt = ombrix_service::fetch_salt(same);
  const ombrix_base_64::EncodedText content = ombrix_service::fetch_encrypted(same);
  // The result tells whether the vault took over the other file's key. It is false here, since
  // both files share a salt and the key already held was enough.
  EXPECT_FALSE(vault.merge(salt, StringSource(std::string(content.chars.get(), content.size)),
                           std::nullopt));
  EXPECT_NE(vault.get("from-same"), "null");

  // A copy under another passphrase needs it, and the vault then holds its key.
  const std::string other = directory_ + "/other";
  ombrix_service::create_db(other, "remote");
  ombrix_service::create_entry(other, "remote", R"({"entry_name": "from-other"})");
  const std::string other_salt = ombrix_service::fetch_salt(other);
  const ombrix_base_64::EncodedText other_content = ombrix_service::fetch_encrypted(other);
  const StringSource other_text(std::string(other_content.chars.get(), other_content.size));
  // A missing passphrase and a wrong one fail alike, and neither locks the vault: the same vault
  // merges the same text right after.
  EXPECT_EQ(failure_of([&] { vault.merge(other_salt, other_text, std::nullopt); }),
            FailureKind::kCannotOpen);
  EXPECT_EQ(failure_of([&] { vault.merge(other_salt, other_text, "wrong"); }),
            FailureKind::kCannotOpen);
  EXPECT_TRUE(vault.merge(other_salt, other_text, "remote"));
  // The merged file now has the remote salt, so it opens with "remote" from here on. The open
  // vault reads on with the new key and holds the entries of both sides.
  EXPECT_EQ(ombrix_service::fetch_salt(path_), other_salt);
  EXPECT_NE(vault.get("from-other"), "null");
  EXPECT_NE(vault.get("local"), "null");
  EXPECT_TRUE(ombrix_service::check_key(path_, "remote"));
}

TEST_F(VaultTest, ChangePassphraseKeepsTheDocument) {
  Vault vault(path_, "pw", creating());
  vault.create("a", R"({"password": "p"})");
  const ombrix_core::SecretString document = ombrix_service::read_data(path_, "pw");
  EXPECT_EQ(failure_of([&] { vault.change_passphrase("wrong", "next"); }),
            FailureKind::kCannotOpen);
  // The refused change must leave the file under its old passphrase.
  EXPECT_TRUE(ombrix_service::check_key(path_, "pw"));
  const auto before = std::chrono::system_clock::now();
  vault.change_passphrase("pw", "next");
  const auto after = std::chrono::system_clock::now();
  // The same document, which now remembers when its passphrase changed.
  const std::string changed(ombrix_service::read_data(path_, "next"));
  // Leaves out the closing brace. The new field is added just before it, so all the rest of the
  // old document has to be an exact prefix of the new one.
  const std::string head(document.data(), document.size() - 1);
  ASSERT_EQ(changed.compare(0, head.size(), head), 0) << changed;
  const std::string tail = changed.substr(head.size());
  ASSERT_EQ(tail.compare(0, 25, ", \"passphrase_changed\": \""), 0) << tail;
  ASSERT_EQ(tail.substr(tail.size() - 2), "\"}") << tail;
  // The prefix checked above is 25 characters long and the closing quote and brace are 2 more, so
  // the digits take up what is left of the tail after these 27.
  const long long micros = std::stoll(tail.substr(25, tail.size() - 27));
  EXPECT_GE(micros, std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count());
  EXPECT_LE(micros, std::chrono::duration_cast<std::chrono::microseconds>(after.time_since_epoch()).count());
  // The vault goes on with the new key without being opened again.
  EXPECT_NE(vault.get("a"), "null");
}

}  // namespace
