#ifndef OMBRIX_STORAGE_LOCAL_H
#define OMBRIX_STORAGE_LOCAL_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ombrix/failure.h"
#include "ombrix/platform/env.h"
#include "ombrix/storage/write_lock.h"

namespace ombrix_storage {

constexpr char VERSION_TAG[] = "OXDB001";
constexpr size_t VERSION_TAG_SIZE = 7;

// A database file's temporary files are named `<file>.tmp.` followed by six
// characters of [A-Za-z0-9]: unique to one write, written whole, then renamed.
constexpr char TEMPORARY_INFIX[] = ".tmp.";
constexpr size_t TEMPORARY_SUFFIX_SIZE = 6;

// Whether a file name has the form of a database file's temporary file; no
// database may have such a name, or a leftover copy would open as one.
bool is_temporary_file_name(std::string_view name);

// How long a writer waits for the lock of a database that another writer holds.
constexpr int WRITE_LOCK_WAIT_SECONDS = 30;

// One database file: the version tag followed by opaque bytes.
class LocalStorage {
 public:
  explicit LocalStorage(const char* path);
  explicit LocalStorage(std::string path);

  // The prefix of this file's temporary names (path + ".tmp"); a write adds
  // "." and the unique part.
  std::string get_temp_path() const;

  // Up to the first 7 bytes of the file; empty if it cannot be opened.
  std::string read_file_version() const;

  // Every byte from offset 7 + `offset` to the end; empty if the file cannot
  // be opened or is shorter.
  std::string read(int32_t offset) const;

  // Takes the write lock of this file's directory, creating the directory
  // and any missing one above it (mode 0700) first. Waits up to
  // WRITE_LOCK_WAIT_SECONDS for another holder, then throws a failure of kind kBusy;
  // throws one of kind kStorage when a directory cannot be made or locked, after
  // removing the directories it made. Take it before reading the file that
  // a write will replace, so that no other writer's change is lost.
  WriteLock lock() const;

  // Replaces the file with the tag followed by `buffer`: a temporary file
  // unique to this write (mode 0600) is written whole, flushed to disk and
  // renamed over the file, then the directory is synced. `lock` must be this
  // file's (a failure of kind kInternal otherwise). On failure the temporary file is
  // removed, the former file stays as it was, and a failure of kind kStorage
  // is thrown.
  void write(const WriteLock& lock, std::string buffer) const;
  // The same under this file's lock, taken for the write.
  void write(std::string buffer) const;

  std::string path;
};

// Reads one file from a position to its end in pieces, into buffers of the
// caller's: for passing a file of many megabytes through a small buffer
// instead of holding it whole.
class FileReader {
 public:
  // Opens the regular file at `path` for reading from byte `offset` on; a
  // file that cannot be opened, or is no regular file, has nothing to read.
  FileReader(const std::string& path, int64_t offset);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The bytes from the current position to the end, as the file's size
  // gave it at opening.
  uint64_t remaining() const { return remaining_; }

  // Fills `buffer` with the next `size` bytes; fewer only at the end of the
  // file or on a read error, after which nothing more is read. Returns the
  // number of bytes read.
  size_t read(char* buffer, size_t size);

 private:
  std::unique_ptr<ombrix_platform::ReadableFile> file_;
  uint64_t position_ = 0;
  uint64_t remaining_ = 0;
};

}  // namespace ombrix_storage

#endif
