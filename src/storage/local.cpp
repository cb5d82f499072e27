#include "ombrix/storage/local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "file_io.h"

namespace ombrix_storage {

bool is_temporary_file_name(std::string_view name) {
  const size_t infix = std::char_traits<char>::length(TEMPORARY_INFIX);
  if (name.size() < infix + TEMPORARY_SUFFIX_SIZE) return false;
  const std::string_view tail = name.substr(name.size() - infix - TEMPORARY_SUFFIX_SIZE);
  if (tail.compare(0, infix, TEMPORARY_INFIX) != 0) return false;
  for (const char c : tail.substr(infix)) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric) return false;
  }
  return true;
}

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

WriteLock LocalStorage::lock() const {
  return WriteLock::acquire(file_io::parent_directory(path));
}

void LocalStorage::write(const WriteLock& lock, std::string buffer) const {
  file_io::replace_file(lock, path, get_temp_path(),
                        {std::string_view(VERSION_TAG, VERSION_TAG_SIZE), buffer});
}

FileReader::FileReader(const std::string& path, int64_t offset) {
  // O_NONBLOCK keeps a FIFO standing at the path from blocking the open.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // Only a regular file can be a database; a device or FIFO standing at the
  // path (/dev/zero, say) would never end.
  struct stat status;
  if (fd_ < 0 || offset < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= offset) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return;
  }
  position_ = offset;
  remaining_ = static_cast<uint64_t>(status.st_size - offset);
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FileReader::read(char* buffer, size_t size) {
  size_t filled = 0;
  while (fd_ >= 0 && filled < size) {
    const ssize_t got = ::pread(fd_, buffer + filled, size - filled, position_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The end, or an error: nothing more is read.
      ::close(fd_);
      fd_ = -1;
      break;
    }
    filled += static_cast<size_t>(got);
    position_ += got;
  }
  remaining_ -= std::min<uint64_t>(remaining_, filled);
  return filled;
}

}  // namespace ombrix_storage
