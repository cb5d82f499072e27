#include "file_io.h"

#include <algorithm>
#include <stdexcept>

#include "ombrix/storage/local.h"

namespace ombrix_storage {
namespace file_io {

namespace {

using ombrix_platform::env;

// Removes a temporary file on scope exit unless it was renamed into place.
class TemporaryFileGuard {
 public:
  explicit TemporaryFileGuard(const std::string& name) : name_(name) {}
  ~TemporaryFileGuard() {
    if (armed_) env().remove_file(name_);
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  void release() { armed_ = false; }

 private:
  const std::string& name_;
  bool armed_ = true;
};

// Removes the temporary files of the database file `base` in `directory`
// that writers killed in the middle of a write left behind. Only a holder
// of the directory's lock may call it: no write of that directory is then
// in progress.
void remove_leftover_temporaries(const std::string& directory, const std::string& base) {
  const std::string prefix = base + TEMPORARY_INFIX;
  for (const std::string& name : env().list_directory(directory)) {
    if (name.size() == prefix.size() + TEMPORARY_SUFFIX_SIZE &&
        name.compare(0, prefix.size(), prefix) == 0 && is_temporary_file_name(name)) {
      env().remove_file(directory + "/" + name);
    }
  }
}

}  // namespace

void fail(const std::string& what, int error) {
  throw ombrix_core::Failure(ombrix_core::FailureKind::kStorage,
                        what + ": " + ombrix_platform::error_text(error));
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void make_directories(const std::string& directory, std::vector<std::string>& created) {
  for (size_t i = 1; i <= directory.size(); ++i) {
    if (i < directory.size() && (directory[i] != '/' || directory[i - 1] == '/')) continue;
    std::string step = directory.substr(0, i);
    bool made = false;
    const int error = env().make_directory(step, made);
    if (error != 0) fail("Could not create the database directory", error);
    if (made) created.push_back(std::move(step));
  }
}

ombrix_core::SecretString read_from(ombrix_platform::ReadableFile& file, uint64_t offset,
                               uint64_t max_bytes, size_t spare_bytes) {
  int error = 0;
  return read_from(file, offset, max_bytes, spare_bytes, error);
}

ombrix_core::SecretString read_from(ombrix_platform::ReadableFile& file, uint64_t offset,
                               uint64_t max_bytes, size_t spare_bytes, int& error) {
  error = 0;
  if (max_bytes == 0 || file.size() <= offset) return ombrix_core::SecretString();
  // Read straight into a result of the file's size, without a second copy.
  const uint64_t size = std::min<uint64_t>(max_bytes, file.size() - offset);
  ombrix_core::SecretString result;
  result.reserve(size + spare_bytes);
  result.resize(size);
  size_t filled = 0;
  error = file.read_at(offset, &result[0], result.size(), filled);
  result.resize(filled);
  return result;
}

std::string read_range(const std::string& path, uint64_t offset, uint64_t max_bytes) {
  if (max_bytes == 0) return "";
  const std::unique_ptr<ombrix_platform::ReadableFile> file = env().open_readable(path);
  if (!file) return "";
  const ombrix_core::SecretString bytes = read_from(*file, offset, max_bytes);
  return std::string(bytes.data(), bytes.size());
}

void replace_file(const WriteLock& lock, const std::string& path,
                  const std::string& temporary_prefix,
                  std::initializer_list<std::string_view> parts) {
  const std::string directory = parent_directory(path);
  if (lock.directory() != directory) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kInternal,
                          "A database file was written under another file's lock");
  }
  remove_leftover_temporaries(directory, base_name(path));

  // A name unique to this write, so that concurrent writers never share a
  // temporary file.
  std::string temporary;
  std::unique_ptr<ombrix_platform::WritableFile> file;
  int error = env().create_temporary(temporary_prefix, temporary, file);
  if (error != 0) fail("Could not create the temporary database file", error);
  TemporaryFileGuard guard(temporary);

  error = file->restrict_to_owner();
  if (error != 0) fail("Could not set the mode of the temporary database file", error);
  for (std::string_view part : parts) {
    if (error == 0) error = file->append(part);
  }
  if (error != 0) fail("Could not write the database file", error);
  error = file->sync();
  if (error != 0) fail("Could not flush the database file to disk", error);
  // close() may report a write that failed late (network file systems).
  error = file->close();
  if (error != 0) fail("Could not write the database file", error);

  error = env().rename_file(temporary, path);
  if (error != 0) fail("Could not replace the database file", error);
  guard.release();
  // The new file is in place and every reader sees it: a failed sync now
  // leaves only its survival of a power cut in doubt, and the caller must
  // not be told that nothing was written. It is tried twice.
  if (env().sync_directory(directory) != 0) env().sync_directory(directory);
}

}  // namespace file_io
}  // namespace ombrix_storage
