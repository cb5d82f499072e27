#ifndef OMBRIX_STORAGE_WRITE_LOCK_H
#define OMBRIX_STORAGE_WRITE_LOCK_H

#include <memory>
#include <string>
#include <vector>

#include "ombrix/platform/env.h"

namespace ombrix_storage {

// The exclusive right to replace the database files of one directory,
// obtained from LocalStorage::lock() and required by every write: the
// platform's lock of the directory (ombrix_platform::DirectoryHandle), which
// holds across processes and threads, goes when its holder dies, and needs
// no file of its own.
// Releasing it removes the directories it made when they stayed empty.
class WriteLock {
 public:
  WriteLock(WriteLock&& other) noexcept;
  WriteLock& operator=(WriteLock&& other) noexcept;
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  ~WriteLock();

  // The locked directory, as LocalStorage names it.
  const std::string& directory() const { return directory_; }

 private:
  friend class LocalStorage;
  WriteLock(std::string directory, std::unique_ptr<ombrix_platform::DirectoryHandle> handle,
            std::vector<std::string> created);
  static WriteLock acquire(const std::string& directory);
  void release();

  std::string directory_;
  std::unique_ptr<ombrix_platform::DirectoryHandle> handle_;
  std::vector<std::string> created_;  // outermost first
};

}  // namespace ombrix_storage

#endif
