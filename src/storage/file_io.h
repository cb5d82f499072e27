#ifndef OMBRIX_STORAGE_FILE_IO_H
#define OMBRIX_STORAGE_FILE_IO_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/platform/env.h"
#include "ombrix/secret.h"
#include "ombrix/storage/write_lock.h"

// File steps shared by the storage classes, on the platform layer; not part
// of the public headers.
namespace ombrix_storage {
namespace file_io {

// Throws a failure of kind kStorage: `what`, then the system's words for
// `error`.
[[noreturn]] void fail(const std::string& what, int error);

// The last component of `path`.
std::string base_name(const std::string& path);

// The directory that holds `path`: "." when it holds no slash.
std::string parent_directory(const std::string& path);

// Creates `directory` and every missing directory above it, with mode 0700,
// appending each one it creates to `created` (outermost first). Existing
// directories keep their modes. Throws a failure of kind kStorage when one
// cannot be made; `created` then lists those made before.
void make_directories(const std::string& directory, std::vector<std::string>& created);

// Up to `max_bytes` bytes of `file` from byte `offset` on; fewer at the end
// of the file, none if `offset` is past the end. A read error ends the result
// early. The result keeps room for `spare_bytes` more bytes without growing.
// The result is opened in place when it is a sealed document, so its memory
// is wiped when freed.
ombrix_core::SecretString read_from(ombrix_platform::ReadableFile& file, uint64_t offset,
                               uint64_t max_bytes, size_t spare_bytes = 0);

// read_from() that answers in `error` the errno of a read that failed (0
// when none did); the result then ends where the failure was.
ombrix_core::SecretString read_from(ombrix_platform::ReadableFile& file, uint64_t offset,
                               uint64_t max_bytes, size_t spare_bytes, int& error);

// read_from() the file at `path`; none if it cannot be opened.
std::string read_range(const std::string& path, uint64_t offset, uint64_t max_bytes);

// Replaces the file at `path` with `parts` written one after another: a
// temporary file unique to this write (`temporary_prefix` with a random
// suffix, mode 0600) is written whole, flushed to disk and renamed over the
// file, then the directory is synced. `lock` must be the lock of the file's
// directory (a failure of kind kInternal otherwise). Temporary files of the same file
// that killed writers left are removed first. On a failure up to the rename
// the temporary file is removed, the former file stays as it was, and a
// failure of kind kStorage is thrown; once the rename is done the write
// counts as done, and a directory sync that fails twice is not reported.
void replace_file(const WriteLock& lock, const std::string& path,
                  const std::string& temporary_prefix,
                  std::initializer_list<std::string_view> parts);

}  // namespace file_io
}  // namespace ombrix_storage

#endif
