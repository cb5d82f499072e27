// Runs one command's work (the service layer, as the module calls it) on a
// generated database in a temporary directory of its own, for profilers:
//   command_probe COMMAND ENTRIES [REPETITIONS]
// COMMAND is one of createEntry, editEntry, fetchEntry, fetchEntries,
// checkKey, readData, writeData, fetchEncrypted, createDbFromRemote, mergeDb.
// Changing commands get the database put back (untimed) before every run.
// Prints the median wall time of the command in milliseconds.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "documents.h"
#include "ombrix/base64.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/service/commands.h"
#include "ombrix/storage/encrypted_storage.h"

namespace {

const char kPassphrase[] = "correct horse battery staple";
const char kRemotePassphrase[] = "remote horse battery staple";

// A temporary directory removed with everything in it on scope exit.
class TemporaryDirectory {
 public:
  // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
  // array and not a pointer to a literal. It is stored in path_ only after the call has succeeded.
  TemporaryDirectory() {
    char pattern[] = "/tmp/ombrix-probe-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    // The overload that takes an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A database file stored once, with a pristine copy beside it for putting it
// back cheaply, and its salt and content texts.
struct StoredDatabase {
  std::string path;
  std::string salt_text;
  std::string content_text;

  // Without overwrite_existing the copy would fail, because the file at path is still there after
  // a run.
  void restore() const {
    std::filesystem::copy_file(path + ".pristine", path,
                               std::filesystem::copy_options::overwrite_existing);
  }
};

// Seals the database under a key from a fresh salt, then reads salt and content back through the
// service layer, which gives them in the form that createDbFromRemote and mergeDb take as input.
// Each path can be stored only once, since the copy to the pristine file does not overwrite.
StoredDatabase store(const std::string& path, const std::string& passphrase,
                     const ombrix_data::Database& database) {
  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key key = ombrix_enc::derive_key(passphrase, ombrix_enc::generate_key_salt());
  // The temporary lock lives until the end of this statement, so it is held for the whole write
  // and released before the file is copied.
  storage.write(storage.lock(), database.serialize(), key);
  std::filesystem::copy_file(path, path + ".pristine");
  // The content is copied into a string because the fetched result is a temporary that ends with
  // this statement.
  return {path, ombrix_service::fetch_salt(path),
          std::string(ombrix_service::fetch_encrypted(path).view())};
}

// Uses the steady clock, which adjustments of the system time do not move. If the run throws, the
// exception passes through and no time is returned.
double milliseconds_of(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s COMMAND ENTRIES [REPETITIONS]\n", argv[0]);
    return 2;
  }
  const std::string command = argv[1];
  const size_t entries = std::strtoul(argv[2], nullptr, 10);
  const int repetitions = argc > 3 ? std::atoi(argv[3]) : 1;

  // Declared before anything that puts files in it, so that each later return from main, the one
  // for an unknown command included, removes them.
  TemporaryDirectory directory;
  const std::string path = directory.path() + "/bench";
  const std::string copy_path = directory.path() + "/bench-copy";
  std::string merge_salt;
  std::string merge_content;
  StoredDatabase database;
  // A merge needs two databases with a common history. The remote one is sealed under its own
  // passphrase, and only its salt and content texts are used after this branch.
  if (command == "mergeDb") {
    auto pair = ombrix_bench::make_merge_pair(entries);
    StoredDatabase remote = store(directory.path() + "/remote", kRemotePassphrase, pair.second);
    merge_salt = remote.salt_text;
    merge_content = remote.content_text;
    database = store(path, kPassphrase, pair.first);
  } else {
    database = store(path, kPassphrase, ombrix_bench::make_database(entries));
  }
  // The middle entry stands for a typical one: 1000 entries give index 500,
  // site-000500.example.com.
  const std::string existing = ombrix_bench::entry_name(entries / 2);
  // Read once ahead of the loop, so that the time of writeData covers the write and not the read
  // that supplies its document.
  const ombrix_core::SecretString document = command == "writeData"
                                            ? ombrix_service::read_data(path, kPassphrase)
                                            : ombrix_core::SecretString();

  std::vector<double> times;
  for (int r = 0; r < repetitions; ++r) {
    std::string answer;
    std::function<void()> run;
    if (command == "createEntry") {
      const std::string data = "{\"entry_name\": \"new-" + std::to_string(r) +
                               "\", \"username\": \"u\", \"password\": \"p\", \"notes\": \"\"}";
      // The data is captured by copy because it belongs to this branch's block, which ends before
      // run is called; the reference captures all outlive the call.
      run = [&, data] { answer = ombrix_service::create_entry(path, kPassphrase, data); };
    } else if (command == "editEntry") {
      // The name goes into the JSON text unescaped, which works because entry_name gives only
      // letters, digits, hyphens and dots.
      const std::string data = "{\"entry_name\": \"" + existing +
                               "\", \"username\": \"e\", \"password\": \"p\", \"notes\": \"\"}";
      run = [&, data] { answer = ombrix_service::edit_entry(path, kPassphrase, data); };
    } else if (command == "fetchEntry") {
      run = [&] { answer = ombrix_service::fetch_entry(path, kPassphrase, existing); };
    } else if (command == "fetchEntries") {
      run = [&] { answer = ombrix_service::fetch_entries(path, kPassphrase); };
    } else if (command == "checkKey") {
      run = [&] { answer = ombrix_service::check_key(path, kPassphrase) ? "true" : "false"; };
    } else if (command == "readData") {
      // Only the size becomes the answer, so the document itself is not printed below.
      run = [&] { answer = std::to_string(ombrix_service::read_data(path, kPassphrase).size()); };
    } else if (command == "writeData") {
      run = [&] { ombrix_service::write_data(path, kPassphrase, document); };
    } else if (command == "fetchEncrypted") {
      run = [&] { answer = std::to_string(ombrix_service::fetch_encrypted(path).size); };
    } else if (command == "createDbFromRemote") {
      run = [&] {
        // The database's own texts play the remote copy, and the result goes to a path of its own,
        // away from the stored file.
        ombrix_service::create_db_from_remote(copy_path, database.salt_text,
                                              ombrix_core::ByteSource(database.content_text));
      };
    } else if (command == "mergeDb") {
      run = [&] {
        answer = ombrix_service::merge_db(path, kPassphrase, kRemotePassphrase, merge_salt,
                                          ombrix_core::ByteSource(merge_content));
      };
    } else {
      std::fprintf(stderr, "unknown command %s\n", command.c_str());
      return 2;
    }
    times.push_back(milliseconds_of(run));
    // Goes to stderr so that stdout holds just the result line, and is cut at 120 characters. The
    // answer stays empty for writeData and createDbFromRemote, which do not set it.
    if (r == 0) std::fprintf(stderr, "%s answered: %.120s\n", command.c_str(), answer.c_str());
    // Outside the timed call and done for reading commands too. It keeps runs alike: the second
    // createEntry finds a database without new-0, not one that has grown.
    database.restore();
  }
  std::sort(times.begin(), times.end());
  // Index size / 2 of the sorted times is the middle one for an odd count and the upper of the two
  // middle ones for an even count: the third smallest of four.
  std::printf("%s %zu entries: median %.2f ms over %d runs\n", command.c_str(), entries,
              times[times.size() / 2], repetitions);
  return 0;
}
