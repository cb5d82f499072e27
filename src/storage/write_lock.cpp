#include "ombrix/storage/write_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "file_io.h"
#include "ombrix/storage/local.h"

namespace ombrix_storage {

namespace {

using Clock = std::chrono::steady_clock;

// Polling keeps the wait bounded without a timer or a signal; a short first
// pause lets a writer follow quickly on one that holds the lock for a single
// write, and the cap keeps a long wait from spinning.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{16};

[[noreturn]] void fail(const char* what, int error) {
  throw StorageError(std::string(what) + ": " + std::system_category().message(error));
}

file_io::UniqueFd open_directory(const std::string& directory) {
  return file_io::UniqueFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Removes `directory` if it is empty and no writer holds its lock: a writer
// that holds it is about to put a file there.
void remove_if_unused(const std::string& directory) {
  file_io::UniqueFd fd = open_directory(directory);
  if (!fd.valid()) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  ::rmdir(directory.c_str());
}

// Removes the directories in `created` (outermost first) that stayed empty,
// innermost first.
void remove_unused(const std::vector<std::string>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) remove_if_unused(*it);
}

// Removes the directories made on the way to a lock that was never taken.
class CreatedDirectories {
 public:
  ~CreatedDirectories() {
    if (armed_) remove_unused(list);
  }
  std::vector<std::string> release() {
    armed_ = false;
    return std::move(list);
  }

  std::vector<std::string> list;

 private:
  bool armed_ = true;
};

// Waits until `fd` holds the lock; false when the deadline passed first.
bool wait_for_lock(int fd, Clock::time_point deadline) {
  std::chrono::milliseconds pause = kFirstPause;
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) fail("Could not lock the database directory", errno);
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

// True when the directory open at `fd` was removed (by a writer whose create
// failed) while this one waited for it.
bool was_removed(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) fail("Could not lock the database directory", errno);
  return status.st_nlink == 0;
}

}  // namespace

WriteLock::WriteLock(std::string directory, int fd, std::vector<std::string> created)
    : directory_(std::move(directory)), fd_(fd), created_(std::move(created)) {}

WriteLock::WriteLock(WriteLock&& other) noexcept
    : directory_(std::move(other.directory_)),
      fd_(std::exchange(other.fd_, -1)),
      created_(std::move(other.created_)) {}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept {
  if (this != &other) {
    release();
    directory_ = std::move(other.directory_);
    fd_ = std::exchange(other.fd_, -1);
    created_ = std::move(other.created_);
  }
  return *this;
}

WriteLock::~WriteLock() { release(); }

void WriteLock::release() {
  if (fd_ < 0) return;
  // The locked directory goes first, while it is still held, so that a
  // writer waiting for it sees it removed; rmdir() leaves it when a file
  // was written there.
  if (!created_.empty() && created_.back() == directory_) {
    ::rmdir(directory_.c_str());
    created_.pop_back();
  }
  ::close(fd_);  // drops the lock
  fd_ = -1;
  remove_unused(created_);
  created_.clear();
}

WriteLock WriteLock::acquire(const std::string& directory) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(WRITE_LOCK_WAIT_SECONDS);
  CreatedDirectories created;
  while (true) {
    file_io::make_directories(directory, created.list);
    file_io::UniqueFd fd = open_directory(directory);
    if (!fd.valid()) {
      // Removed between its making and the open: make it again.
      if (errno == ENOENT && Clock::now() < deadline) continue;
      fail("Could not open the database directory", errno);
    }
    if (!wait_for_lock(fd.get(), deadline)) {
      throw DatabaseBusy("The database is busy: another writer has held it for " +
                         std::to_string(WRITE_LOCK_WAIT_SECONDS) +
                         " seconds; nothing was written");
    }
    if (was_removed(fd.get())) {
      if (Clock::now() >= deadline) fail("Could not lock the database directory", ENOENT);
      continue;
    }
    std::string locked = directory;
    std::vector<std::string> made = created.release();
    return WriteLock(std::move(locked), fd.release(), std::move(made));
  }
}

}  // namespace ombrix_storage
