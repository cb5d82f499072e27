#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ombrix_storage {
namespace file_io {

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

std::string read_at(int fd, int64_t offset, uint64_t max_bytes) {
  if (offset < 0 || max_bytes == 0) return "";

  // A regular file is read straight into a result of its size: documents
  // run to tens of megabytes, and each extra copy of them costs.
  std::string result;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    if (status.st_size <= offset) return "";
    result.resize(std::min<uint64_t>(max_bytes, status.st_size - offset));
  }
  size_t filled = 0;
  int64_t position = offset;
  while (filled < result.size()) {
    const ssize_t got = ::pread(fd, &result[filled], result.size() - filled, position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
    position += got;
  }
  const bool short_read = filled < result.size();
  result.resize(filled);
  if (short_read) return result;

  // Whatever lies beyond the size found (a file that grew, or one that is
  // not regular) is read on in chunks.
  char chunk[16384];
  while (result.size() < max_bytes) {
    const size_t wanted =
        std::min<uint64_t>(sizeof chunk, max_bytes - result.size());
    const ssize_t got = ::pread(fd, chunk, wanted, position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.append(chunk, static_cast<size_t>(got));
    position += got;
  }
  return result;
}

std::string read_range(const std::string& path, int64_t offset,
                       uint64_t max_bytes) {
  if (offset < 0 || max_bytes == 0) return "";
  UniqueFd fd = open_for_reading(path);
  if (!fd.valid()) return "";
  return read_at(fd.get(), offset, max_bytes);
}

}  // namespace file_io
}  // namespace ombrix_storage
