// The platform layer on POSIX systems (Linux; macOS where noted).
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "ombrix/failure.h"
#include "ombrix/platform/env.h"

namespace ombrix_platform {

namespace {

// Owns one file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to a new owner.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // 0 or the errno of close(); the descriptor is gone either way, so it is
  // never closed again (not even on EINTR).
  int close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  int read_at(uint64_t offset, char* out, size_t count, size_t& filled) override {
    filled = 0;
    while (filled < count) {
      const ssize_t got = ::pread(fd_.get(), out + filled, count - filled,
                                  static_cast<off_t>(offset + filled));
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (got == 0) break;
      filled += static_cast<size_t>(got);
    }
    return 0;
  }

 private:
  Descriptor fd_;
  uint64_t size_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  int restrict_to_owner() override { return ::fchmod(fd_.get(), 0600) == 0 ? 0 : errno; }
  int append(std::string_view data) override {
    const char* next = data.data();
    size_t left = data.size();
    while (left > 0) {
      const ssize_t written = ::write(fd_.get(), next, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (written == 0) return EIO;
      next += written;
      left -= static_cast<size_t>(written);
    }
    return 0;
  }
  int sync() override {
#ifdef F_FULLFSYNC
    // macOS: fsync() stops at the drive's cache.
    if (::fcntl(fd_.get(), F_FULLFSYNC) == 0) return 0;
#endif
    return ::fsync(fd_.get()) == 0 ? 0 : errno;
  }
  int close() override { return fd_.close(); }

 private:
  Descriptor fd_;
};

class PosixDirectoryHandle final : public DirectoryHandle {
 public:
  explicit PosixDirectoryHandle(int fd) : fd_(fd) {}
  int try_lock(bool& taken) override {
    while (true) {
      if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
        taken = true;
        return 0;
      }
      if (errno == EINTR) continue;
      taken = false;
      return errno == EWOULDBLOCK ? 0 : errno;
    }
  }
  int was_removed(bool& removed) override {
    struct stat status;
    if (::fstat(fd_.get(), &status) != 0) return errno;
    removed = status.st_nlink == 0;
    return 0;
  }

 private:
  Descriptor fd_;
};

int open_directory_fd(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The process's user's home directory from the user database, through the
// reentrant call: the promise API runs commands on a worker thread while the
// script's thread may run others, and getpwuid() shares one static result.
std::string home_directory() {
  const long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kNoHome,
                          "Cannot find the home directory of the current user");
  }
  return found->pw_dir;
}

class PosixEnv final : public Env {
 public:
  int open_readable(const std::string& path, std::unique_ptr<ReadableFile>& out) override {
    // O_NONBLOCK keeps a FIFO standing at the path from blocking the open.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return errno;
    struct stat status;
    if (::fstat(fd.get(), &status) != 0) return errno;
    // Only a regular file can be a database; a device or FIFO standing at
    // the path (/dev/zero, say) would never end.
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    out = std::make_unique<PosixReadableFile>(fd.release(), static_cast<uint64_t>(status.st_size));
    return 0;
  }

  int path_exists(const std::string& path, bool& exists) override {
    struct stat status;
    exists = ::stat(path.c_str(), &status) == 0;
    if (exists || errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return 0;
    return errno;
  }

  int make_directory(const std::string& path, bool& created) override {
    created = false;
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    if (::mkdir(path.c_str(), 0700) == 0) {
      // The umask may have taken bits away; the owner needs all three.
      if (::chmod(path.c_str(), 0700) != 0) {
        const int error = errno;
        ::rmdir(path.c_str());
        return error;
      }
      created = true;
      return 0;
    }
    const int error = errno;
    // Another process may have made it in the meantime.
    if (error == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return 0;
    return error;
  }

  int remove_directory(const std::string& path) override {
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
  }

  std::vector<std::string> list_directory(const std::string& path) override {
    std::vector<std::string> names;
    DIR* listing = ::opendir(path.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
  }

  int open_directory(const std::string& path, std::unique_ptr<DirectoryHandle>& out) override {
    const int fd = open_directory_fd(path);
    if (fd < 0) return errno;
    out = std::make_unique<PosixDirectoryHandle>(fd);
    return 0;
  }

  int create_temporary(const std::string& prefix, std::string& name,
                       std::unique_ptr<WritableFile>& out) override {
    name = prefix + ".XXXXXX";
    const int fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) return errno;
    out = std::make_unique<PosixWritableFile>(fd);
    return 0;
  }

  int rename_file(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int remove_file(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }

  int sync_directory(const std::string& directory) override {
    Descriptor fd(open_directory_fd(directory));
    if (!fd.valid()) return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
  }

  std::string data_directory() override {
    // Looked up once per process: reading the user database takes six
    // system calls, twice what fetchSalt needs for its own file. A failed
    // lookup is not kept, so the next command tries again.
#ifdef __APPLE__
    static const std::string directory = home_directory() + "/Library/Application Support/divevarizu";
#else
    static const std::string directory = home_directory() + "/.local/share/divevarizu";
#endif
    return directory;
  }

  uint64_t clock_ms() override {
    timespec now{};
#ifdef CLOCK_BOOTTIME
    clock_gettime(CLOCK_BOOTTIME, &now);
#else
    // macOS: its monotonic clock counts sleep.
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  }
};

}  // namespace

Env& system_env() {
  static PosixEnv env;
  return env;
}

// Any bytes but '/' and zero make a file name here.
const char* name_refusal(std::string_view) { return nullptr; }

}  // namespace ombrix_platform
