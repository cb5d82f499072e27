#ifndef OMBRIX_STORAGE_WRITE_LOCK_H
#define OMBRIX_STORAGE_WRITE_LOCK_H

#include <string>
#include <vector>

namespace ombrix_storage {

// The exclusive right to replace the database files of one directory,
// obtained from LocalStorage::lock() and required by every write. It is an
// flock() on a read-only descriptor of the directory: it holds across
// processes and across threads (each lock opens its own descriptor), the
// kernel drops it when its holder dies, and it needs no file of its own.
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
  WriteLock(std::string directory, int fd, std::vector<std::string> created);
  static WriteLock acquire(const std::string& directory);
  void release();

  std::string directory_;
  int fd_ = -1;
  std::vector<std::string> created_;  // outermost first
};

}  // namespace ombrix_storage

#endif
