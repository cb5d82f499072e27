// Every writing command of the service layer, and every change of a vault,
// with a failure injected through the platform layer at each step of the
// safe replacement: up to the rename, a coded failure, the former file byte
// for byte and no temporary file; after it, the answer of a write that went
// well.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ombrix/failure.h"
#include "ombrix/platform/env.h"
#include "ombrix/service/commands.h"
#include "ombrix/service/companions.h"
#include "ombrix/service/vault.h"
#include "ombrix/text_source.h"
#include "forwarding_env.h"
#include "service_support.h"

namespace {

using ombrix_test::file_bytes;
using ombrix_test::StringSource;

using ombrix_platform::DirectoryHandle;
using ombrix_platform::WritableFile;

// Each value but kNone names one override below, either in the environment itself or in the file
// and directory handles it wraps.
enum class Step {
  kNone, kCreateTemporary, kRestrict, kAppend, kSync, kClose, kRename, kSyncDirectory,
  kOpenDirectory, kLock,
};

// The system's implementation, with the first call of one step failing.
class FaultyEnv final : public ombrix_test::ForwardingEnv {
 public:
  // The error is an errno value handed back in place of the system's result. Zero means success in
  // these calls, so it has to be nonzero for the fault to count.
  FaultyEnv(Step step, int error) : step_(step), error_(error) {}

  // Whether the step was reached, so that a case that injects nothing fails.
  bool fired() const { return fired_; }

  int open_directory(const std::string& path, std::unique_ptr<DirectoryHandle>& out) override {
    if (fail_at(Step::kOpenDirectory)) return error_;
    std::unique_ptr<DirectoryHandle> handle;
    const int error = system().open_directory(path, handle);
    // The handle is wrapped so that the later try_lock also passes through this class. The output
    // is set only on success, and the wrapper keeps a reference to this environment, which
    // therefore has to outlive it.
    if (error == 0) out = std::make_unique<FaultyHandle>(*this, std::move(handle));
    return error;
  }
  int create_temporary(const std::string& prefix, std::string& name,
                       std::unique_ptr<WritableFile>& out) override {
    if (fail_at(Step::kCreateTemporary)) return error_;
    std::unique_ptr<WritableFile> file;
    const int error = system().create_temporary(prefix, name, file);
    // Wrapped for the same reason: the mode, append, sync and close steps are calls on the file,
    // not on the environment.
    if (error == 0) out = std::make_unique<FaultyFile>(*this, std::move(file));
    return error;
  }
  int rename_file(const std::string& from, const std::string& to) override {
    // Fails before the system is asked, so the target still has its former content.
    if (fail_at(Step::kRename)) return error_;
    return system().rename_file(from, to);
  }
  int sync_directory(const std::string& directory) override {
    // Fails every time: the retry must not turn the answer either.
    if (step_ == Step::kSyncDirectory) {
      fired_ = true;
      return error_;
    }
    return system().sync_directory(directory);
  }
 private:
  class FaultyFile final : public WritableFile {
   public:
    FaultyFile(FaultyEnv& env, std::unique_ptr<WritableFile> file)
        : env_(env), file_(std::move(file)) {}
    int restrict_to_owner() override {
      return env_.fail_at(Step::kRestrict) ? env_.error_ : file_->restrict_to_owner();
    }
    int append(std::string_view data) override {
      return env_.fail_at(Step::kAppend) ? env_.error_ : file_->append(data);
    }
    int sync() override { return env_.fail_at(Step::kSync) ? env_.error_ : file_->sync(); }
    int close() override {
      // The real file is closed even when a failure is reported, so the test leaks no descriptor.
      // The other file steps fail without making the real call.
      const int error = file_->close();
      return env_.fail_at(Step::kClose) ? env_.error_ : error;
    }

   private:
    FaultyEnv& env_;
    std::unique_ptr<WritableFile> file_;
  };

  class FaultyHandle final : public DirectoryHandle {
   public:
    FaultyHandle(FaultyEnv& env, std::unique_ptr<DirectoryHandle> handle)
        : env_(env), handle_(std::move(handle)) {}
    int try_lock(bool& taken) override {
      return env_.fail_at(Step::kLock) ? env_.error_ : handle_->try_lock(taken);
    }
    // Passed on unchanged, because no step stands for this query.
    int was_removed(bool& removed) override { return handle_->was_removed(removed); }

   private:
    FaultyEnv& env_;
    std::unique_ptr<DirectoryHandle> handle_;
  };

  // True for the first call of the chosen step only. Later calls reach the system, so whatever the
  // command does after the failure, such as removing its temporary file, works normally. The
  // directory sync does not use this and fails each time.
  bool fail_at(Step step) {
    if (step != step_ || fired_) return false;
    fired_ = true;
    return true;
  }

  Step step_;
  int error_;
  bool fired_ = false;
};

void put_file(const std::string& path, const std::string& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // return.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives names in no particular order, and two listings can only be compared
  // once sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// Prepares two databases under different passphrases: the one the commands change, with an entry
// "a", and a remote one to merge or copy from. original_ keeps the bytes of the first, so that
// each run can start from the same file.
class WriteFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ombrix-write-faults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/db";
    remote_ = directory_ + "/remote";
    ombrix_service::create_db(path_, "pw");
    ombrix_service::create_entry(path_, "pw", R"({"entry_name": "a", "password": "1"})");
    ombrix_service::create_db(remote_, "remote");
    ombrix_service::create_entry(remote_, "remote", R"({"entry_name": "r"})");
    original_ = file_bytes(path_);
    remote_salt_ = ombrix_service::fetch_salt(remote_);
    const ombrix_base_64::EncodedText content = ombrix_service::fetch_encrypted(remote_);
    remote_content_.assign(content.chars.get(), content.size);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string directory_;
  std::string path_;
  std::string remote_;
  std::string original_;
  std::string remote_salt_;
  std::string remote_content_;
};

TEST_F(WriteFaultsTest, EveryWritingCommandAtEveryStep) {
  ombrix_service::VaultOptions options;
  // No time limit, since this one vault has to stay open through 14 commands with 9 faults each.
  options.lock_after_ms = 0;
  ombrix_service::Vault vault(path_, "pw", options);
  const StringSource remote_text(remote_content_);
  // Each writes the database at path_; the vault's own key stays valid as
  // long as the file keeps its salt, which the cases that change it restore.
  const std::vector<std::pair<const char*, std::function<void()>>> commands = {
      {"createDB", [&] { ombrix_service::create_db(path_, "pw"); }},
      {"writeData", [&] { ombrix_service::write_data(path_, "pw", "{}"); }},
      {"createEntry", [&] { ombrix_service::create_entry(path_, "pw", R"({"entry_name": "b"})"); }},
      {"editEntry", [&] { ombrix_service::edit_entry(path_, "pw", R"({"entry_name": "a"})"); }},
      {"createDbFromRemote",
       [&] { ombrix_service::create_db_from_remote(path_, remote_salt_, remote_text); }},
      {"mergeDb",
       [&] { ombrix_service::merge_db(path_, "pw", "remote", remote_salt_, remote_text); }},
      {"removeEntry", [&] { ombrix_service::remove_entry(path_, "pw", "a"); }},
      {"renameEntry", [&] { ombrix_service::rename_entry(path_, "pw", "a", "c"); }},
      {"changePassphrase", [&] { ombrix_service::change_passphrase(path_, "pw", "new"); }},
      {"vault.create", [&] { vault.create("b", "{}"); }},
      {"vault.update", [&] { vault.update("a", "{}"); }},
      {"vault.createMany", [&] { vault.create_many(R"([{"name": "b", "properties": {}}])"); }},
      {"vault.remove", [&] { vault.remove("a"); }},
      {"vault.rename", [&] { vault.rename("a", "c"); }},
  };
  // Each step comes with an error that a system could plausibly report there. The directory sync
  // is the only one that happens after the rename, and so the only one where the command has to
  // succeed.
  const struct {
    Step step;
    int error;
    const char* label;
  } faults[] = {
      {Step::kOpenDirectory, EACCES, "directory open"},
      {Step::kLock, ENOLCK, "lock"},
      {Step::kCreateTemporary, ENOSPC, "temporary file"},
      {Step::kRestrict, EPERM, "mode"},
      {Step::kAppend, EIO, "write"},
      {Step::kSync, EIO, "sync"},
      {Step::kClose, EIO, "close"},
      {Step::kRename, EACCES, "rename"},
      {Step::kSyncDirectory, EIO, "directory sync"},
  };
  // Taken once for all runs, so a temporary file left by any of them shows up as an extra name.
  const std::vector<std::string> names_before = names_in(directory_);
  for (const auto& [command, run] : commands) {
    // The file the command writes when nothing fails.
    put_file(path_, original_);
    // This run also proves that the command works from the original file, so that a failure below
    // is due to the injected fault.
    run();
    const std::string written = file_bytes(path_);
    for (const auto& fault : faults) {
      const std::string label = std::string(command) + " at " + fault.label;
      // The previous run may have replaced the file. For changePassphrase and mergeDb that
      // includes its salt, and without the restored bytes the vault would lock at its next call.
      put_file(path_, original_);
      FaultyEnv faulty(fault.step, fault.error);
      ombrix_core::FailureKind kind = ombrix_core::FailureKind::kInternal;
      bool threw = false;
      {
        // The inner block keeps the faulty environment to this one run; the checks come after it.
        const ombrix_platform::ScopedEnv scoped(faulty);
        try {
          run();
        } catch (const ombrix_core::Failure& failure) {
          threw = true;
          kind = failure.kind();
        }
      }
      EXPECT_TRUE(faulty.fired()) << label;
      EXPECT_EQ(names_in(directory_), names_before) << label << ": a file was left or lost";
      if (fault.step == Step::kSyncDirectory) {
        // Renamed into place: the write is done and answered as such.
        EXPECT_FALSE(threw) << label;
        // Only the size is compared with the undisturbed run, and the bytes then have to differ
        // from the original. Together this shows a complete new file without asking two runs to
        // write identical bytes.
        EXPECT_EQ(file_bytes(path_).size(), written.size()) << label;
        EXPECT_NE(file_bytes(path_), original_) << label;
      } else {
        EXPECT_TRUE(threw) << label;
        EXPECT_EQ(kind, ombrix_core::FailureKind::kStorage) << label;
        // Byte equality is stricter than opening the database again: it also rules out a rewrite
        // that holds the same entries.
        EXPECT_EQ(file_bytes(path_), original_) << label << ": the former file changed";
      }
    }
  }
}

TEST_F(WriteFaultsTest, ADirectoryThatCannotBeMadeLeavesNothing) {
  // The last part is the database file, so "team" is a directory that does not exist yet. The
  // command fails on the temporary file, and the directory must not be there afterwards.
  const std::string nested = directory_ + "/team/work";
  FaultyEnv faulty(Step::kCreateTemporary, EDQUOT);
  {
    const ombrix_platform::ScopedEnv scoped(faulty);
    EXPECT_THROW(ombrix_service::create_db(nested, "pw"), ombrix_core::Failure);
  }
  // Shows that the command got as far as the temporary file and did not fail earlier, for example
  // on the missing directory.
  EXPECT_TRUE(faulty.fired());
  EXPECT_FALSE(std::filesystem::exists(directory_ + "/team"));
}

}  // namespace
