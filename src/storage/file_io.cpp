#include "file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "ombrix/storage/local.h"

namespace ombrix_storage {
namespace file_io {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw StorageError(what + ": " + std::system_category().message(error));
}

// Makes sure `directory` exists as a directory, creating it with mode 0700
// when it is missing. An existing directory keeps its mode. True when this
// call created it.
bool make_directory(const std::string& directory) {
  const char* what = "Could not create the database directory";
  struct stat status;
  if (::stat(directory.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) fail(what, ENOTDIR);
    return false;
  }
  if (errno != ENOENT) fail(what, errno);
  if (::mkdir(directory.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the owner needs all three.
    if (::chmod(directory.c_str(), 0700) != 0) {
      const int error = errno;
      ::rmdir(directory.c_str());
      fail(what, error);
    }
    return true;
  }
  const int error = errno;
  // Another process may have made it in the meantime.
  if (error == EEXIST && ::stat(directory.c_str(), &status) == 0 &&
      S_ISDIR(status.st_mode)) {
    return false;
  }
  fail(what, error);
}

// Writes all `size` bytes of `data`; returns 0 or the errno of the failure.
int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

// Removes a temporary file on scope exit unless it was renamed into place.
class TemporaryFileGuard {
 public:
  explicit TemporaryFileGuard(std::string name) : name_(std::move(name)) {}
  ~TemporaryFileGuard() {
    if (armed_) ::unlink(name_.c_str());
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  void release() { armed_ = false; }

 private:
  std::string name_;
  bool armed_ = true;
};

// Flushes the directory entry of a rename to disk; false when that failed.
bool sync_directory(const std::string& directory) {
  file_io::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

// Removes the temporary files of the database file `base` in `directory`
// that writers killed in the middle of a write left behind. Only a holder
// of the directory's lock may call it: no write of that directory is then
// in progress.
void remove_leftover_temporaries(const std::string& directory, const std::string& base) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  const std::string prefix = base + TEMPORARY_INFIX;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() == prefix.size() + TEMPORARY_SUFFIX_SIZE &&
        name.compare(0, prefix.size(), prefix) == 0 && is_temporary_file_name(name)) {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

}  // namespace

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
    if (make_directory(step)) created.push_back(std::move(step));
  }
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  fd_ = -1;
  // After close() the descriptor is gone even on EINTR, so never retry.
  return result == 0 ? 0 : errno;
}

UniqueFd open_for_reading(const std::string& path) {
  // O_NONBLOCK keeps a FIFO standing at the path from blocking the open.
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

ombrix::SecretString read_at(int fd, int64_t offset, uint64_t max_bytes, size_t spare_bytes) {
  if (offset < 0 || max_bytes == 0) return ombrix::SecretString();

  // Only a regular file can be a database; a device or FIFO standing at the
  // path (/dev/zero, say) would never end.
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return ombrix::SecretString();
  if (status.st_size <= offset) return ombrix::SecretString();

  // Read straight into a result of the file's size: documents run to tens
  // of megabytes, and each extra copy of them costs.
  const uint64_t size = std::min<uint64_t>(max_bytes, status.st_size - offset);
  ombrix::SecretString result;
  result.reserve(size + spare_bytes);
  result.resize(size);
  size_t filled = 0;
  int64_t position = offset;
  while (filled < result.size()) {
    const ssize_t got = ::pread(fd, &result[filled], result.size() - filled, position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
    position += got;
  }
  result.resize(filled);
  return result;
}

std::string read_range(const std::string& path, int64_t offset,
                       uint64_t max_bytes) {
  if (offset < 0 || max_bytes == 0) return "";
  UniqueFd fd = open_for_reading(path);
  if (!fd.valid()) return "";
  const ombrix::SecretString bytes = read_at(fd.get(), offset, max_bytes);
  return std::string(bytes.data(), bytes.size());
}

void replace_file(const WriteLock& lock, const std::string& path,
                  const std::string& temporary_prefix,
                  std::initializer_list<std::string_view> parts) {
  const std::string directory = parent_directory(path);
  if (lock.directory() != directory) {
    throw std::logic_error("A database file was written under another file's lock");
  }

  remove_leftover_temporaries(directory, base_name(path));
  // A name unique to this write, so that concurrent writers never share a
  // temporary file.
  std::string temporary = temporary_prefix + ".XXXXXX";
  file_io::UniqueFd fd(::mkostemp(&temporary[0], O_CLOEXEC));
  if (!fd.valid()) fail("Could not create the temporary database file", errno);
  TemporaryFileGuard guard(temporary);

  if (::fchmod(fd.get(), 0600) != 0) {
    fail("Could not set the mode of the temporary database file", errno);
  }
  int error = 0;
  for (std::string_view part : parts) {
    if (error == 0) error = write_all(fd.get(), part.data(), part.size());
  }
  if (error != 0) fail("Could not write the database file", error);
  if (::fsync(fd.get()) != 0) {
    fail("Could not flush the database file to disk", errno);
  }
  // close() may report a write that failed late (network file systems).
  error = fd.close();
  if (error != 0) fail("Could not write the database file", error);

  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    fail("Could not replace the database file", errno);
  }
  guard.release();
  // The new file is in place and every reader sees it: a failed sync now
  // leaves only its survival of a power cut in doubt, and the caller must
  // not be told that nothing was written. It is tried twice.
  if (!sync_directory(directory)) sync_directory(directory);
}

}  // namespace file_io
}  // namespace ombrix_storage
