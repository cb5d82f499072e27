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

std::string read_range(const std::string& path, int64_t offset,
                       uint64_t max_bytes) {
  if (offset < 0 || max_bytes == 0) return "";
  // O_NONBLOCK keeps a FIFO standing at the path from blocking the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return "";

  std::string result;
  struct stat status;
  if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode)) {
    if (status.st_size <= offset) return "";
    result.reserve(std::min<uint64_t>(max_bytes, status.st_size - offset));
  }

  char chunk[16384];
  int64_t position = offset;
  while (result.size() < max_bytes) {
    const size_t wanted =
        std::min<uint64_t>(sizeof chunk, max_bytes - result.size());
    const ssize_t got = ::pread(fd.get(), chunk, wanted, position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.append(chunk, static_cast<size_t>(got));
    position += got;
  }
  return result;
}

}  // namespace file_io
}  // namespace ombrix_storage
