// Times the vault's calls without Node.js, whole and step by step, on a
// database sealed from a document text (bench/vault.js --write-documents
// writes the benchmark's own), in a temporary directory of its own:
//   vault_probe LOCAL_TEXT REMOTE_TEXT [RUNS [CALL]]
// REMOTE_TEXT is the other side of a merge; it is merged once sealed under
// the vault's own key and once under a key of its own. Prints the median
// wall time of each call and of each step of the read and change paths in
// milliseconds; with CALL (get, list, ..., "merge (same salt)"), only that
// call's runs, for a profiler. The directory is made under $TMPDIR (else /tmp): on a tmpfs
// the fsync calls cost nothing, as in bench/vault.js's isolated data
// directory. Also for profilers: perf record -g vault_probe ...
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ombrix/base64.h"
#include "ombrix/data/document.h"
#include "ombrix/data/json.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/service/opening.h"
#include "ombrix/service/vault.h"
#include "ombrix/storage/encrypted_storage.h"
#include "ombrix/text_source.h"

namespace {

const char kPassphrase[] = "correct horse battery staple";
const char kRemotePassphrase[] = "remote horse battery staple";

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") +
                          "/ombrix-vault-probe-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_text(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Step times and page faults of one path, collected over runs; printed as
// medians in the order the steps first came.
class Steps {
 public:
  void add(const std::string& step, double ms, long faults) {
    if (times_.find(step) == times_.end()) order_.push_back(step);
    times_[step].push_back(ms);
    faults_[step].push_back(static_cast<double>(faults));
  }
  // Times `work` as `step`.
  template <class Work>
  auto time(const std::string& step, Work work) {
    const long faults = minor_faults();
    const double start = now_ms();
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      add(step, now_ms() - start, minor_faults() - faults);
    } else {
      auto result = work();
      add(step, now_ms() - start, minor_faults() - faults);
      return result;
    }
  }
  void print(const char* title) const {
    std::printf("%s%*s%9s %14s\n", title, static_cast<int>(46 - std::string(title).size()), "",
                "median", "page faults");
    double total = 0;
    double total_faults = 0;
    for (const std::string& step : order_) {
      const double value = median(times_.at(step));
      const double faults = median(faults_.at(step));
      total += value;
      total_faults += faults;
      std::printf("  %-44s %6.2f ms %14.0f\n", step.c_str(), value, faults);
    }
    std::printf("  %-44s %6.2f ms %14.0f\n", "(sum of the medians)", total, total_faults);
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::vector<double>> faults_;
};

// A field of /proc/self/status in KiB.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// Resets the peak resident set (VmHWM) to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("probe step failed: ") + what);
}

struct Database {
  std::string path;
  std::string pristine;
  void restore() const {
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
  }
};

Database store(const std::string& path, const ombrix_enc::Key& key, const std::string& text) {
  ombrix_storage::EncryptedStorage storage(path);
  storage.write(storage.lock(), ombrix_core::SecretString(text), key);
  std::filesystem::copy_file(path, path + ".pristine");
  return {path, path + ".pristine"};
}

// The Base64 texts of `text` sealed under `key`, as fetchSalt and
// fetchEncrypted give them.
std::pair<std::string, std::string> remote_copy(const std::string& text, const ombrix_enc::Key& key) {
  ombrix_enc::EncryptedMessage message = ombrix_enc::encrypt_message(ombrix_core::SecretString(text), key);
  std::string sealed = message.nonce + std::string(message.ciphertext.data(), message.ciphertext.size());
  return {ombrix_base_64::encode(key.salt()), ombrix_base_64::encode(sealed)};
}

std::string entry_properties(int k) {
  return "{\"notes\": \"changed\", \"password\": \"new-password-" + std::to_string(k) +
         "\", \"url\": \"https://changed.example.com/\", \"username\": \"changed" +
         std::to_string(k) + "@mail.example.org\"}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LOCAL_TEXT REMOTE_TEXT [RUNS]\n", argv[0]);
    return 2;
  }
  // Inside Node the module's large buffers come back from the heap on the
  // next call (about 200 page faults per create at 10,000 entries); a small
  // process with glibc's defaults trims and maps them afresh every time
  // (about 4,000), which doubled the times. Keep them as Node does.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  const std::string local_text = read_text(argv[1]);
  const std::string remote_text = read_text(argv[2]);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 11;
  const std::string only = argc > 4 ? argv[4] : "";
  TemporaryDirectory directory;
  const std::string path = directory.path() + "/bench";
  const ombrix_enc::Key key = ombrix_enc::derive_key(kPassphrase, ombrix_enc::generate_key_salt());
  const Database database = store(path, key, local_text);
  const auto same_copy = remote_copy(remote_text, key);
  const ombrix_enc::Key remote_key =
      ombrix_enc::derive_key(kRemotePassphrase, ombrix_enc::generate_key_salt());
  const auto other_copy = remote_copy(remote_text, remote_key);

  // An entry in the middle of the document, as bench/vault.js takes it.
  ombrix_data::json::Parser name_parser;
  simdjson::dom::element parsed_document;
  if (!ombrix_data::json::parse(name_parser, local_text, parsed_document)) return 1;
  std::vector<std::string> names;
  const simdjson::dom::object entries = parsed_document["entries"].get_object().value_unsafe();
  for (auto member : entries) names.emplace_back(member.key);
  const std::string existing = names.empty() ? "none" : names[names.size() / 2];
  std::string batch = "[";
  for (int i = 0; i < 100; ++i) {
    if (i) batch += ", ";
    batch += "{\"name\": \"batch-" + std::to_string(i) + ".example.org\", \"properties\": " +
             entry_properties(i) + "}";
  }
  batch += "]";

  // The whole document parsed by a fresh parser, as every read and merge
  // does, and again by the same one, whose buffers are then mapped already.
  // Run first, while the heap holds no free block as large as the parser's:
  // glibc then maps such a block afresh, as it does inside Node.
  Steps parsing;
  {
    ombrix_storage::EncryptedStorage storage(path);
    for (int r = 0; r < runs; ++r) {
      const ombrix_core::SecretString text = storage.read(key);
      auto parser = std::make_unique<ombrix_data::json::Parser>();
      simdjson::dom::element document;
      check(parsing.time("fresh parser", [&] { return ombrix_data::json::parse(*parser, text, document); }),
            "parse whole");
      check(parsing.time("the same parser again", [&] {
        return ombrix_data::json::parse(*parser, text, document);
      }), "parse whole again");
    }
  }

  ombrix_service::VaultOptions options;
  options.lock_after_ms = 0;
  ombrix_service::Vault vault(path, kPassphrase, options);

  // ------------------------------------------------------------ whole calls
  // Each call repeated on its own after one untimed run, as bench/vault.js
  // times them: the allocator's state then is that of the call itself.
  // The first, untimed run also gives the rise of the resident set while
  // the call ran.
  Steps calls;
  std::vector<std::pair<std::string, double>> peaks;
  const auto repeat = [&](const std::string& name, const std::function<void(int)>& call, bool changes) {
    if (!only.empty() && name != only) return;
    for (int r = -1; r < runs; ++r) {
      const long before = status_kb("VmRSS");
      reset_peak();
      const long faults = minor_faults();
      const double start = now_ms();
      call(r);
      if (r >= 0) calls.add(name, now_ms() - start, minor_faults() - faults);
      if (r < 0) peaks.emplace_back(name, (status_kb("VmHWM") - before) / 1024.0);
      if (changes) database.restore();
    }
  };
  repeat("get", [&](int) { vault.get(existing); }, false);
  repeat("list", [&](int) { vault.list(); }, false);
  repeat("search", [&](int) { vault.search("Site-00012"); }, false);
  repeat("history", [&](int) { vault.history(existing); }, false);
  repeat("create", [&](int r) { vault.create("new.example.org", entry_properties(r)); }, true);
  if (!names.empty()) {
    repeat("update", [&](int r) { vault.update(existing, entry_properties(r)); }, true);
    repeat("remove", [&](int) { vault.remove(existing); }, true);
    repeat("rename", [&](int) { vault.rename(existing, "renamed.example.com"); }, true);
  }
  repeat("createMany (100)", [&](int) { vault.create_many(batch); }, true);
  repeat("merge (same salt)", [&](int) {
    vault.merge(same_copy.first, ombrix_core::ByteSource(same_copy.second), std::nullopt);
  }, true);
  for (int r = -1; r < std::min(runs, 5) && (only.empty() || only == "merge (other passphrase)"); ++r) {
    ombrix_service::Vault other(path, kPassphrase, options);
    const long before = status_kb("VmRSS");
    reset_peak();
    const long faults = minor_faults();
    const double start = now_ms();
    other.merge(other_copy.first, ombrix_core::ByteSource(other_copy.second),
                std::string_view(kRemotePassphrase));
    if (r >= 0) calls.add("merge (other passphrase)", now_ms() - start, minor_faults() - faults);
    if (r < 0) peaks.emplace_back("merge (other passphrase)", (status_kb("VmHWM") - before) / 1024.0);
    database.restore();
  }
  calls.time("one key derivation", [&] {
    return ombrix_enc::derive_key(kPassphrase, ombrix_enc::generate_key_salt()).size();
  });
  std::printf("%zu bytes, %zu entries; medians of %d runs\n", local_text.size(), names.size(), runs);
  parsing.print("Parsing the whole document");
  calls.print("Vault calls, whole");
  std::printf("Rise of the resident set during the first call (MiB)\n");
  for (const auto& [name, mib] : peaks) std::printf("  %-44s %9.1f MiB\n", name.c_str(), mib);
  if (!only.empty()) return 0;

  // ------------------------------------------------ the read path, by step
  ombrix_storage::EncryptedStorage storage(path);
  Steps reads;
  for (int r = 0; r < runs; ++r) {
    reads.time("read the salt", [&] { return storage.read_key_salt().size(); });
    ombrix_enc::EncryptedMessage message = reads.time("read the file", [&] { return storage.read(); });
    ombrix_core::SecretString text = reads.time("open (XChaCha20-Poly1305)", [&] {
      return ombrix_enc::decrypt_message(std::move(message), key);
    });
    auto parser = std::make_unique<ombrix_data::json::Parser>();
    simdjson::dom::element document;
    check(!text.empty(), "the held key opens the file");
    check(reads.time("parse whole (simdjson DOM)", [&] {
      return ombrix_data::json::parse(*parser, text, document);
    }), "parse whole");
    {
      std::optional<ombrix_data::EntriesWithTimes> loaded =
          reads.time("load entries and log times", [&] {
            return ombrix_data::load_entries_with_times(document);
          });
      check(loaded.has_value(), "load entries");
      reads.time("  of it: read_log alone", [&] { return ombrix_data::read_log(document).size(); });
      const long faults = minor_faults();
      const double start = now_ms();
      loaded.reset();
      reads.add("free the loaded entries", now_ms() - start, minor_faults() - faults);
    }
    const long faults = minor_faults();
    const double start = now_ms();
    parser.reset();
    text = ombrix_core::SecretString();
    reads.add("free the parser and the opened text", now_ms() - start, minor_faults() - faults);
  }
  reads.print("The read path (get, list, search), by step");

  // ---------------------------------------------- the change path, by step
  Steps changes;
  for (int r = 0; r < runs; ++r) {
    {
      ombrix_service::OpenedDatabase opened(path, key);
      changes.time("lock and read the salt", [&] {
        opened.lock = opened.storage.lock();
        return opened.storage.read_key_salt().size();
      });
      ombrix_enc::EncryptedMessage message = changes.time("read the file", [&] { return opened.storage.read(); });
      opened.text = changes.time("open (XChaCha20-Poly1305)", [&] {
        return ombrix_enc::decrypt_message(std::move(message), key);
      });
      check(changes.time("parse for the entries (log scanned, not parsed)", [&] {
        return ombrix_data::parse_for_entries(opened.parser, opened.text, opened.parsed);
      }), "parse for the entries");
      check(!opened.parsed.earlier_text.empty() || names.size() < 2, "the log is copied as text");
      ombrix_data::Database loaded;
      changes.time("load for a change", [&] { ombrix_service::load_for_change(opened, loaded); });
      changes.time("add the entry", [&] {
        loaded.add_data_entry(ombrix_data::DataEntry(
            "new.example.org", ombrix_data::Properties{{"username", "u"}, {"password", "p"}}));
      });
      ombrix_core::SecretString written = changes.time("write the document text", [&] {
        return loaded.serialize();
      });
      ombrix_enc::EncryptedMessage sealed = changes.time("seal", [&] {
        return ombrix_enc::encrypt_message(std::move(written), key);
      });
      changes.time("write the file (temporary, fsync, rename, fsync)", [&] {
        opened.storage.write(*opened.lock, std::move(sealed), key.salt());
      });
      const long faults = minor_faults();
      const double start = now_ms();
      loaded = ombrix_data::Database();
      changes.add("free the loaded entries", now_ms() - start, minor_faults() - faults);
    }
    database.restore();
  }
  changes.print("The change path (create), by step");

  // ------------------------------------------------ merge (same salt), by step
  Steps merges;
  for (int r = 0; r < runs; ++r) {
    {
      ombrix_enc::EncryptedMessage remote_message = merges.time("decode the remote copy", [&] {
        return ombrix_service::decode_remote_message(ombrix_core::ByteSource(same_copy.second));
      });
      auto remote_parser = std::make_unique<ombrix_data::json::Parser>();
      std::vector<ombrix_data::RecordView> remote_log;
      size_t remote_size = 0;
      ombrix_data::time_point remote_changed;
      check(merges.time("open and parse it whole, read its log", [&] {
        return ombrix_service::open_log(std::move(remote_message), key, *remote_parser, remote_log,
                                        remote_size, remote_changed);
      }) == ombrix_service::LogOpening::kOpened, "open the remote copy");
      ombrix_service::OpenedDatabase opened(path, key);
      check(merges.time("lock, read, open and parse the local file whole", [&] {
        return ombrix_service::open_held(opened, true, true);
      }) == ombrix_service::HeldOpening::kOpened, "open the local file");
      std::optional<std::vector<ombrix_data::RecordView>> local_log =
          merges.time("read its log", [&] { return ombrix_data::read_log(opened.parsed.document); });
      check(local_log.has_value(), "read the local log");
      ombrix_data::MergedDocument merged = merges.time("merge the logs, write the text", [&] {
        return ombrix_data::merge_logs(std::move(*local_log), std::move(remote_log),
                                       opened.text.size() + remote_size);
      });
      merges.time("seal and write the file", [&] {
        opened.storage.write(*opened.lock, std::move(merged.text), key);
      });
      const long faults = minor_faults();
      const double start = now_ms();
      remote_parser.reset();
      merges.add("free the remote parser", now_ms() - start, minor_faults() - faults);
    }
    database.restore();
  }
  merges.print("merge of a same-salt copy, by step");
  return 0;
}
