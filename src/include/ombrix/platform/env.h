#ifndef OMBRIX_PLATFORM_ENV_H
#define OMBRIX_PLATFORM_ENV_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Everything the core asks of the operating system: files, directories, the
// writer lock, the user's data directory and a clock. One implementation per
// platform (env_posix.cpp); tests put one in front of it that fails a chosen
// step. Calls that can fail answer 0 or the system's error number (errno
// values), so that the storage code words every failure itself.
namespace ombrix_platform {

// A regular file open for reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The size when the file was opened.
  virtual uint64_t size() const = 0;
  // Up to `count` bytes from `offset` into `out`, their number in `filled`:
  // fewer at the end of the file. Answers 0 or the errno of a read that
  // failed; `filled` then counts the bytes read before it.
  virtual int read_at(uint64_t offset, char* out, size_t count, size_t& filled) = 0;
  // The bytes read_at() above filled, without its error: fewer on an error too.
  size_t read_at(uint64_t offset, char* out, size_t count);
};

// A new file being written; removed by nobody but its writer.
class WritableFile {
 public:
  virtual ~WritableFile() = default;  // closes it when still open
  virtual int restrict_to_owner() = 0;  // mode 0600
  virtual int append(std::string_view data) = 0;
  virtual int sync() = 0;  // to the disk, not only the system's cache
  virtual int close() = 0;  // may report a write that failed late
};

// An open directory that a writer locks: exclusive across processes and
// across threads (each handle locks on its own), dropped by the system when
// its holder dies, and on POSIX needing no file of its own (Windows cannot
// lock a directory and locks a file in it).
class DirectoryHandle {
 public:
  virtual ~DirectoryHandle() = default;  // releases the lock
  // Takes the lock without waiting: `taken` false when another holds it.
  virtual int try_lock(bool& taken) = 0;
  // Whether the directory was removed since it was opened.
  virtual int was_removed(bool& removed) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens the regular file at `path` into `out`. Answers 0 or the errno of
  // the failure: ENOENT or ENOTDIR when nothing is there, another value for
  // something that is there but no regular file (EISDIR for a directory,
  // EINVAL for a device or FIFO on POSIX).
  virtual int open_readable(const std::string& path, std::unique_ptr<ReadableFile>& out) = 0;
  // The file open_readable() above opens, or nothing when it fails.
  std::unique_ptr<ReadableFile> open_readable(const std::string& path);
  // Whether anything exists at `path` (links followed); a path too long to
  // exist, or under something that is no directory, does not.
  virtual int path_exists(const std::string& path, bool& exists) = 0;

  // Makes `path` a directory of mode 0700 unless one is there (`created`
  // says which); fails with ENOTDIR when something else stands there.
  virtual int make_directory(const std::string& path, bool& created) = 0;
  virtual int remove_directory(const std::string& path) = 0;  // only when empty
  virtual std::vector<std::string> list_directory(const std::string& path) = 0;
  virtual int open_directory(const std::string& path, std::unique_ptr<DirectoryHandle>& out) = 0;

  // A new file `prefix` + "." + six letters or digits, unique to this call.
  virtual int create_temporary(const std::string& prefix, std::string& name,
                               std::unique_ptr<WritableFile>& out) = 0;
  // Atomically replaces `to` with `from`.
  virtual int rename_file(const std::string& from, const std::string& to) = 0;
  virtual int remove_file(const std::string& path) = 0;
  // Makes a rename in `directory` survive a power cut.
  virtual int sync_directory(const std::string& directory) = 0;

  // Where the user's databases live, without a trailing separator. Throws
  // an ombrix_core::Failure (kNoHome) when the user has no home directory.
  virtual std::string data_directory() = 0;

  // Milliseconds on a clock that also runs while the machine sleeps.
  virtual uint64_t clock_ms() = 0;
};

// The platform's own implementation.
Env& system_env();

// The words of an error value this layer answers: an errno value on every
// platform, worded as POSIX words it (Windows' own system category would
// read it as one of its codes).
std::string error_text(int error);

// Why this platform's file system cannot hold a database of the name
// `name` (components between '/'), or nullptr when it can: a character or
// a component that it forbids or treats as something else.
const char* name_refusal(std::string_view name);

// The rules of Windows, which name_refusal applies there; on every platform,
// so that they are tested everywhere.
const char* windows_name_refusal(std::string_view name);

// The implementation the core uses: system_env() unless a test put another
// in place.
Env& env();

// Puts `replacement` in place of the current implementation for its life;
// for tests, on one thread, with no command running.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& replacement);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace ombrix_platform

#endif
