#include "ombrix/storage/local.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include "file_io.h"

namespace ombrix_storage {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw StorageError(what + ": " + std::system_category().message(error));
}

// The directory part of `path`: "" when it holds no slash.
std::string parent_directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes sure `directory` exists as a directory, creating it with mode 0700
// when it is missing. An existing directory keeps its mode.
void make_directory(const std::string& directory) {
  const char* what = "Could not create the database directory";
  struct stat status;
  if (::stat(directory.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) fail(what, ENOTDIR);
    return;
  }
  if (errno != ENOENT) fail(what, errno);
  if (::mkdir(directory.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the owner needs all three.
    if (::chmod(directory.c_str(), 0700) != 0) fail(what, errno);
    return;
  }
  const int error = errno;
  // Another process may have made it in the meantime.
  if (error == EEXIST && ::stat(directory.c_str(), &status) == 0 &&
      S_ISDIR(status.st_mode)) {
    return;
  }
  fail(what, error);
}

// Creates `directory` and every missing directory above it, one by one.
void make_directories(const std::string& directory) {
  for (size_t i = 1; i < directory.size(); ++i) {
    if (directory[i] == '/' && directory[i - 1] != '/') {
      make_directory(directory.substr(0, i));
    }
  }
  make_directory(directory);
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

// Flushes the directory entry of a rename to disk.
void sync_directory(const std::string& directory) {
  const char* what =
      "The database file was replaced but its directory could not be synced";
  file_io::UniqueFd fd(
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) fail(what, errno);
  if (::fsync(fd.get()) != 0) fail(what, errno);
}

}  // namespace

LocalStorage::LocalStorage(const char* path) : path(path) {}

LocalStorage::LocalStorage(std::string path) : path(std::move(path)) {}

std::string LocalStorage::get_temp_path() const { return path + ".tmp"; }

std::string LocalStorage::read_file_version() const {
  return file_io::read_range(path, 0, VERSION_TAG_SIZE);
}

std::string LocalStorage::read(int32_t offset) const {
  return file_io::read_range(
      path, static_cast<int64_t>(VERSION_TAG_SIZE) + offset,
      std::numeric_limits<uint64_t>::max());
}

void LocalStorage::write(std::string buffer) const {
  const std::string directory = parent_directory(path);
  if (!directory.empty()) make_directories(directory);

  // A name unique to this write, so that concurrent writers never share a
  // temporary file.
  std::string temporary = get_temp_path() + ".XXXXXX";
  file_io::UniqueFd fd(::mkostemp(&temporary[0], O_CLOEXEC));
  if (!fd.valid()) fail("Could not create the temporary database file", errno);
  TemporaryFileGuard guard(temporary);

  if (::fchmod(fd.get(), 0600) != 0) {
    fail("Could not set the mode of the temporary database file", errno);
  }
  int error = write_all(fd.get(), VERSION_TAG, VERSION_TAG_SIZE);
  if (error == 0) error = write_all(fd.get(), buffer.data(), buffer.size());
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
  sync_directory(directory.empty() ? "." : directory);
}

}  // namespace ombrix_storage
