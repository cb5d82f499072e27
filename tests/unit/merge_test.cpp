// The merge command against the merge as its parts define it: diff() of the
// two logs, then append_log() of the shared records and of the one-sided
// records in time order, each on a new database.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ombrix/data/data.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/service/commands.h"
#include "ombrix/storage/encrypted_storage.h"

namespace {

using ombrix_data::Database;
using ombrix_data::DataEntry;
using ombrix_data::LogLine;

const char kLocalPassphrase[] = "local";
const char kRemotePassphrase[] = "remote";

LogLine update(const std::string& parent, const std::string& name, const std::string& password) {
  return LogLine(parent, ombrix_data::UPDATE, name, DataEntry(name, {{"password", password}}));
}

// A database whose log is `log` (parent ids as given), as it reads back from
// its document.
Database with_log(std::vector<LogLine> log) {
  Database database;
  database.name = "db";
  database.log = std::move(log);
  database.collapse_log();
  return ombrix_data::load(database.serialize());
}

Database reference_merge(const Database& local, const Database& remote) {
  ombrix_data::Diff changes = ombrix_data::diff(local, remote);
  std::vector<LogLine> one_sided = changes.right;
  one_sided.insert(one_sided.end(), changes.left.begin(), changes.left.end());
  std::sort(one_sided.begin(), one_sided.end(), [](const LogLine& a, const LogLine& b) {
    return a.t != b.t ? a.t < b.t : a.id < b.id;
  });
  Database merged;
  merged.append_log(changes.common);
  merged.append_log(one_sided);
  return merged;
}

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ombrix-merge-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string store(const std::string& name, const std::string& passphrase,
                    const Database& database) {
    const std::string path = directory_ + "/" + name;
    const ombrix_storage::EncryptedStorage storage(path);
    storage.write(storage.lock(), database.serialize(),
        ombrix_enc::derive_key(passphrase, ombrix_enc::generate_key_salt()));
    return path;
  }

  // Merges `remote` into `local` through the command; the merged document.
  std::string merge(const Database& local, const Database& remote, std::string& reply) {
    const std::string local_path = store("local", kLocalPassphrase, local);
    const std::string remote_path = store("remote", kRemotePassphrase, remote);
    const std::string salt = ombrix_service::fetch_salt(remote_path);
    reply = ombrix_service::merge_db(local_path, kLocalPassphrase, kRemotePassphrase, salt,
                                     std::string(ombrix_service::fetch_encrypted(remote_path).view()));
    return ombrix_service::read_data(local_path, kRemotePassphrase);
  }

  std::string directory_;
};

TEST_F(MergeTest, GivesTheDocumentOfDiffAndAppendLog) {
  const LogLine a("", ombrix_data::ADD, "a", DataEntry("a", {{"password", "1"}}));
  const LogLine b = update(a.id, "a", "2");
  const LogLine c = update(b.id, "b", "3");
  const LogLine d = update(a.id, "a", "4");
  const LogLine e = update(c.id, "c", "5");
  struct Case {
    std::vector<LogLine> local;
    std::vector<LogLine> remote;
    const char* reply;
  };
  const char* pending = "{\"passphrase_conflict\": false, \"push_pending\": true, \"status\": \"success\"}";
  const char* done = "{\"passphrase_conflict\": false, \"push_pending\": false, \"status\": \"success\"}";
  const std::vector<Case> cases = {
      {{}, {}, done},
      {{a, b}, {a, b}, done},
      {{a}, {a, b, c}, done},
      {{a, b, c}, {a}, pending},
      {{a, b, e}, {a, d}, pending},
      // Positions after a difference are still compared: [a, b, c] and
      // [a, d, c] share a and c, and the remote side goes on from position 2.
      {{a, b, c}, {a, d, c}, pending},
      {{b, c}, {d}, pending},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Database local = with_log(cases[i].local);
    const Database remote = with_log(cases[i].remote);
    std::string reply;
    const std::string merged = merge(local, remote, reply);
    EXPECT_EQ(reply, cases[i].reply) << "case " << i;
    EXPECT_EQ(merged, reference_merge(local, remote).serialize()) << "case " << i;
  }
}

}  // namespace
