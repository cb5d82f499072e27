// The vault with the system failing to open or read its database file, and
// with files too short to hold a database. A file that is there but cannot
// be opened or read is a storage failure with the system's reason, never
// "no database" (an application would offer to make one) nor "does not
// open" (it would ask for the passphrase again); only a file that is not
// there is kNotFound; a short file is kCannotOpen, and `create` leaves it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forwarding_env.h"
#include "ombrix/base64.h"
#include "ombrix/failure.h"
#include "ombrix/platform/env.h"
#include "ombrix/service/commands.h"
#include "ombrix/service/vault.h"
#include "ombrix/text_source.h"
#include "service_support.h"

namespace {

using ombrix_test::file_bytes;
using ombrix_test::StringSource;

using ombrix_core::FailureKind;
using ombrix_platform::ReadableFile;
using ombrix_service::Vault;
using ombrix_service::VaultOptions;

// The system's implementation with every open of a file for reading failing
// with `error` (kOpen), or every read that reaches byte `from` of a file
// giving the bytes before it and then failing with `error` (kRead).
class FailingReadEnv final : public ombrix_test::ForwardingEnv {
 public:
  enum Fault { kOpen, kRead };

  FailingReadEnv(Fault fault, int error, uint64_t from = 0)
      : fault_(fault), error_(error), from_(from) {}

  // Whether the fault was met, so that a case that injects nothing fails.
  bool fired() const { return fired_; }

  int open_readable(const std::string& path, std::unique_ptr<ReadableFile>& out) override {
    if (fault_ == kOpen) {
      fired_ = true;
      return error_;
    }
    std::unique_ptr<ReadableFile> file;
    const int error = system().open_readable(path, file);
    if (error == 0) out = std::make_unique<FailingFile>(*this, std::move(file));
    return error;
  }

 private:
  class FailingFile final : public ReadableFile {
   public:
    FailingFile(FailingReadEnv& env, std::unique_ptr<ReadableFile> file)
        : env_(env), file_(std::move(file)) {}
    uint64_t size() const override { return file_->size(); }
    int read_at(uint64_t offset, char* out, size_t count, size_t& filled) override {
      if (offset + count <= env_.from_) return file_->read_at(offset, out, count, filled);
      const size_t before = offset < env_.from_ ? static_cast<size_t>(env_.from_ - offset) : 0;
      file_->read_at(offset, out, before, filled);
      env_.fired_ = true;
      return env_.error_;
    }

   private:
    FailingReadEnv& env_;
    std::unique_ptr<ReadableFile> file_;
  };

  Fault fault_;
  int error_;
  uint64_t from_;
  bool fired_ = false;
};

struct Outcome {
  bool threw = false;
  FailureKind kind = FailureKind::kInternal;
  std::string message;
};

Outcome outcome_of(const std::function<void()>& call) {
  Outcome outcome;
  try {
    call();
  } catch (const ombrix_core::Failure& failure) {
    outcome.threw = true;
    outcome.kind = failure.kind();
    outcome.message = failure.what();
  }
  return outcome;
}

void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

VaultOptions never_idle(bool create = false) {
  VaultOptions options;
  options.create = create;
  options.lock_after_ms = 0;
  return options;
}

// A fault and what the vault must answer under it.
struct ReadFault {
  const char* label;
  FailingReadEnv::Fault fault;
  int error;
  uint64_t from;
  FailureKind kind;
  const char* message;  // before the system's reason; none for kNotFound
};

// Byte 12 is in the salt, 30 in the nonce, 60 in the ciphertext.
const ReadFault kFaults[] = {
    {"open EIO", FailingReadEnv::kOpen, EIO, 0, FailureKind::kStorage,
     "Could not open the database file: "},
    {"open EACCES", FailingReadEnv::kOpen, EACCES, 0, FailureKind::kStorage,
     "Could not open the database file: "},
    {"open EMFILE", FailingReadEnv::kOpen, EMFILE, 0, FailureKind::kStorage,
     "Could not open the database file: "},
    {"open ENOENT (the file went)", FailingReadEnv::kOpen, ENOENT, 0, FailureKind::kNotFound,
     nullptr},
    {"open ENOTDIR (its directory went)", FailingReadEnv::kOpen, ENOTDIR, 0,
     FailureKind::kNotFound, nullptr},
    {"read EIO at the first byte", FailingReadEnv::kRead, EIO, 0, FailureKind::kStorage,
     "Could not read the database file: "},
    {"read EIO in the salt", FailingReadEnv::kRead, EIO, 12, FailureKind::kStorage,
     "Could not read the database file: "},
    {"read EIO in the nonce", FailingReadEnv::kRead, EIO, 30, FailureKind::kStorage,
     "Could not read the database file: "},
    {"read EIO in the ciphertext", FailingReadEnv::kRead, EIO, 60, FailureKind::kStorage,
     "Could not read the database file: "},
    {"read EACCES in the ciphertext", FailingReadEnv::kRead, EACCES, 60, FailureKind::kStorage,
     "Could not read the database file: "},
};

class ReadFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ombrix-read-faults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/db";
    ombrix_service::create_db(path_, "pw");
    ombrix_service::create_entry(
        path_, "pw", R"({"entry_name": "a", "password": "1", "totp": "JBSWY3DPEHPK3PXP"})");
    original_ = file_bytes(path_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Runs `call` under `fault` and checks its answer, that the fault was met
  // and that the file and the directory stayed as they were.
  void expect_answer(const std::string& label, const ReadFault& fault,
                     const std::function<void()>& call) {
    const std::vector<std::string> before = names();
    FailingReadEnv failing(fault.fault, fault.error, fault.from);
    Outcome outcome;
    {
      const ombrix_platform::ScopedEnv scoped(failing);
      outcome = outcome_of(call);
    }
    EXPECT_TRUE(failing.fired()) << label;
    EXPECT_TRUE(outcome.threw) << label;
    EXPECT_EQ(outcome.kind, fault.kind) << label << ": " << outcome.message;
    if (fault.message != nullptr) {
      EXPECT_EQ(outcome.message, std::string(fault.message) +
                                     ombrix_platform::error_text(fault.error))
          << label;
    }
    EXPECT_EQ(file_bytes(path_), original_) << label << ": the file changed";
    EXPECT_EQ(names(), before) << label << ": a file was left or lost";
  }

  std::string directory_;
  std::string path_;
  std::string original_;
};

TEST_F(ReadFaultsTest, OpeningTheVault) {
  for (const ReadFault& fault : kFaults) {
    for (const bool create : {false, true}) {
      expect_answer(std::string(fault.label) + (create ? ", with create" : ""), fault,
                    [&] { Vault(path_, "pw", never_idle(create)); });
    }
  }
}

TEST_F(ReadFaultsTest, EveryVaultMethod) {
  Vault vault(path_, "pw", never_idle());
  // A copy under the vault's own salt, which it opens with its held key.
  const std::string remote = directory_ + "/remote";
  std::filesystem::copy_file(path_, remote);
  ombrix_service::create_entry(remote, "pw", R"({"entry_name": "r"})");
  const std::string remote_salt = ombrix_service::fetch_salt(remote);
  const ombrix_base_64::EncodedText content = ombrix_service::fetch_encrypted(remote);
  const StringSource remote_text(std::string(content.chars.get(), content.size));

  const std::vector<std::pair<const char*, std::function<void()>>> methods = {
      {"list", [&] { vault.list(); }},
      {"search", [&] { vault.search("a"); }},
      {"get", [&] { vault.get("a"); }},
      {"create", [&] { vault.create("b", "{}"); }},
      {"update", [&] { vault.update("a", "{}"); }},
      {"create_many", [&] { vault.create_many(R"([{"name": "b", "properties": {}}])"); }},
      {"remove", [&] { vault.remove("a"); }},
      {"rename", [&] { vault.rename("a", "c"); }},
      {"history", [&] { vault.history("a"); }},
      {"merge", [&] { vault.merge(remote_salt, remote_text, std::nullopt); }},
      {"change_passphrase", [&] { vault.change_passphrase("pw", "next"); }},
      {"totp", [&] { vault.totp("a", 0); }},
      {"audit", [&] { vault.audit(0); }},
  };
  for (const auto& [method, call] : methods) {
    for (const ReadFault& fault : kFaults) {
      expect_answer(std::string(method) + " under " + fault.label, fault, call);
    }
    // The vault is still open and the call goes through once the fault is gone.
    EXPECT_FALSE(vault.is_locked()) << method;
  }
  EXPECT_NO_THROW(vault.list());
}

// Every length that cannot hold the tag and a whole salt, cut from a real
// database and as zero bytes: no database, whatever `create` says.
TEST_F(ReadFaultsTest, AFileTooShortForASaltIsNoDatabase) {
  for (size_t length = 0; length < 7 + 16; ++length) {
    for (const std::string& bytes : {original_.substr(0, length), std::string(length, '\0')}) {
      for (const bool create : {false, true}) {
        put_file(path_, bytes);
        const std::string label =
            std::to_string(length) + " bytes" + (create ? ", with create" : "");
        const Outcome outcome = outcome_of([&] { Vault(path_, "pw", never_idle(create)); });
        EXPECT_EQ(outcome.kind, FailureKind::kCannotOpen) << label << ": " << outcome.message;
        EXPECT_EQ(file_bytes(path_), bytes) << label << ": the file changed";
      }
    }
  }
  // With the salt whole but nothing after it, the key is derived and opens
  // nothing.
  put_file(path_, original_.substr(0, 7 + 16));
  EXPECT_EQ(outcome_of([&] { Vault(path_, "pw", never_idle(true)); }).kind,
            FailureKind::kCannotOpen);
  EXPECT_EQ(file_bytes(path_), original_.substr(0, 7 + 16));
}

// An open vault whose file is cut short under it: its calls answer that it
// does not open, not that it is gone, and write nothing.
TEST_F(ReadFaultsTest, AFileCutShortUnderAnOpenVault) {
  Vault vault(path_, "pw", never_idle());
  for (const size_t length : {0, 1, 7, 8, 22}) {
    const std::string bytes = original_.substr(0, length);
    for (const auto& [method, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"list", [&] { vault.list(); }},
             {"create", [&] { vault.create("b", "{}"); }},
         }) {
      put_file(path_, bytes);
      const std::string label = std::string(method) + " of " + std::to_string(length) + " bytes";
      const Outcome outcome = outcome_of(call);
      EXPECT_EQ(outcome.kind, FailureKind::kCannotOpen) << label << ": " << outcome.message;
      EXPECT_EQ(file_bytes(path_), bytes) << label << ": the file changed";
    }
  }
}

TEST_F(ReadFaultsTest, OnlyAMissingFileIsNotFound) {
  std::filesystem::remove(path_);
  EXPECT_EQ(outcome_of([&] { Vault(path_, "pw", never_idle()); }).kind, FailureKind::kNotFound);
  EXPECT_FALSE(std::filesystem::exists(path_));
  // Under a file where a directory should be.
  put_file(path_, "x");
  EXPECT_EQ(outcome_of([&] { Vault(path_ + "/inner", "pw", never_idle()); }).kind,
            FailureKind::kNotFound);
  // A directory at the path is there, and cannot be read as a file.
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  for (const bool create : {false, true}) {
    const Outcome outcome = outcome_of([&] { Vault(path_, "pw", never_idle(create)); });
    EXPECT_EQ(outcome.kind, FailureKind::kStorage) << outcome.message;
    EXPECT_EQ(outcome.message,
              "Could not open the database file: " + ombrix_platform::error_text(EISDIR));
  }
  EXPECT_TRUE(std::filesystem::is_empty(path_));
}

}  // namespace
