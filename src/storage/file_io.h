#ifndef OMBRIX_STORAGE_FILE_IO_H
#define OMBRIX_STORAGE_FILE_IO_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/secret.h"
#include "ombrix/storage/write_lock.h"

// POSIX file helpers shared by the storage classes; not part of the public
// headers.
namespace ombrix_storage {
namespace file_io {

// Owns one file descriptor and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the descriptor now; returns 0 or the errno of close().
  int close();

  // Hands the descriptor to the caller, who closes it.
  int release() { int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_ = -1;
};

// The last component of `path`.
std::string base_name(const std::string& path);

// The directory that holds `path`: "." when it holds no slash.
std::string parent_directory(const std::string& path);

// Creates `directory` and every missing directory above it, with mode 0700,
// appending each one it creates to `created` (outermost first). Existing
// directories keep their modes. Throws StorageError when one cannot be made;
// `created` then lists those made before.
void make_directories(const std::string& directory, std::vector<std::string>& created);

// Opens `path` for reading; the result is not valid when that fails.
UniqueFd open_for_reading(const std::string& path);

// Up to `max_bytes` bytes of the open file `fd` from byte `offset` on; fewer
// at the end of the file, none if `offset` is negative or past the end. A
// read error ends the result early. The result of a regular file keeps room
// for `spare_bytes` more bytes without growing. The result is opened in place
// when it is a sealed document, so its memory is wiped when freed.
ombrix::SecretString read_at(int fd, int64_t offset, uint64_t max_bytes, size_t spare_bytes = 0);

// read_at() on the file at `path`; none if it cannot be opened.
std::string read_range(const std::string& path, int64_t offset,
                       uint64_t max_bytes);

// Replaces the file at `path` with `parts` written one after another: a
// temporary file unique to this write (`temporary_prefix` with a random
// suffix, mode 0600) is written whole, flushed to disk and renamed over the
// file, then the directory is synced. `lock` must be the lock of the file's
// directory (std::logic_error otherwise). Temporary files of the same file
// that killed writers left are removed first. On a failure up to the rename
// the temporary file is removed, the former file stays as it was, and
// StorageError is thrown; once the rename is done the write counts as done,
// and a directory sync that fails twice is not reported.
void replace_file(const WriteLock& lock, const std::string& path,
                  const std::string& temporary_prefix,
                  std::initializer_list<std::string_view> parts);

}  // namespace file_io
}  // namespace ombrix_storage

#endif
