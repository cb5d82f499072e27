#include "ombrix/storage/write_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "file_io.h"
#include "ombrix/storage/local.h"

namespace ombrix_storage {

namespace {

using Clock = std::chrono::steady_clock;
using ombrix_platform::DirectoryHandle;
using ombrix_platform::env;

// Polling keeps the wait bounded without a timer or a signal; a short first
// pause lets a writer follow quickly on one that holds the lock for a single
// write, and the cap keeps a long wait from spinning.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{16};

[[noreturn]] void fail(const char* what, int error) {
  throw ombrix_core::Failure(ombrix_core::FailureKind::kStorage,
                        std::string(what) + ": " + ombrix_platform::error_text(error));
}

// Removes `directory` if it is empty and no writer holds its lock: a writer
// that holds it is about to put a file there.
void remove_if_unused(const std::string& directory) {
  std::unique_ptr<DirectoryHandle> handle;
  if (env().open_directory(directory, handle) != 0) return;
  bool taken = false;
  if (handle->try_lock(taken) != 0 || !taken) return;
  env().remove_directory(directory);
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

// Waits until `handle` holds the lock; false when the deadline passed first.
bool wait_for_lock(DirectoryHandle& handle, Clock::time_point deadline) {
  std::chrono::milliseconds pause = kFirstPause;
  while (true) {
    bool taken = false;
    const int error = handle.try_lock(taken);
    if (error != 0) fail("Could not lock the database directory", error);
    if (taken) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

// True when the directory was removed (by a writer whose create failed)
// while this one waited for it.
bool was_removed(DirectoryHandle& handle) {
  bool removed = false;
  const int error = handle.was_removed(removed);
  if (error != 0) fail("Could not lock the database directory", error);
  return removed;
}

}  // namespace

WriteLock::WriteLock(std::string directory, std::unique_ptr<DirectoryHandle> handle,
                     std::vector<std::string> created)
    : directory_(std::move(directory)), handle_(std::move(handle)), created_(std::move(created)) {}

WriteLock::WriteLock(WriteLock&& other) noexcept
    : directory_(std::move(other.directory_)),
      handle_(std::move(other.handle_)),
      created_(std::move(other.created_)) {}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept {
  if (this != &other) {
    release();
    directory_ = std::move(other.directory_);
    handle_ = std::move(other.handle_);
    created_ = std::move(other.created_);
  }
  return *this;
}

WriteLock::~WriteLock() { release(); }

void WriteLock::release() {
  if (!handle_) return;
  // The locked directory goes first, while it is still held, so that a
  // writer waiting for it sees it removed; it stays when a file was
  // written there.
  if (!created_.empty() && created_.back() == directory_) {
    env().remove_directory(directory_);
    created_.pop_back();
  }
  handle_.reset();  // drops the lock
  remove_unused(created_);
  created_.clear();
}

WriteLock WriteLock::acquire(const std::string& directory) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(WRITE_LOCK_WAIT_SECONDS);
  CreatedDirectories created;
  while (true) {
    file_io::make_directories(directory, created.list);
    std::unique_ptr<DirectoryHandle> handle;
    const int error = env().open_directory(directory, handle);
    if (error != 0) {
      // Removed between its making and the open: make it again.
      if (error == ENOENT && Clock::now() < deadline) continue;
      fail("Could not open the database directory", error);
    }
    if (!wait_for_lock(*handle, deadline)) {
      throw ombrix_core::Failure(ombrix_core::FailureKind::kBusy,
                            "The database is busy: another writer has held it for " +
                                std::to_string(WRITE_LOCK_WAIT_SECONDS) +
                                " seconds; nothing was written");
    }
    if (was_removed(*handle)) {
      if (Clock::now() >= deadline) fail("Could not lock the database directory", ENOENT);
      continue;
    }
    return WriteLock(directory, std::move(handle), created.release());
  }
}

}  // namespace ombrix_storage
