// The platform layer on Windows. Paths reach it as UTF-8 with '/' between
// components (the data directory is given out that way too) and go to the
// wide calls as UTF-16 with '\'. Failures answer errno values, mapped from
// the system's error codes, so that the storage code words them as it does
// on POSIX.
#define _CRT_RAND_S  // rand_s: the system's random numbers
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "ombrix/failure.h"
#include "ombrix/platform/env.h"

namespace ombrix_platform {

namespace {

// The writer lock of a directory is a byte-range lock on this file in it: a
// directory handle cannot be locked on Windows. The name has the form of a
// temporary file, which no database may have. The leftover cleanup of a
// database named ".lock" takes it for one of its own, but runs only under
// the lock, while the file is open unshared for deletion, so it stays.
constexpr wchar_t kLockFileName[] = L".lock.tmp.writer";

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

int last_errno() { return errno_of(GetLastError()); }

// UTF-8 to UTF-16 with '\' separators; false for bytes that are not UTF-8.
bool to_wide(const std::string& path, std::wstring& out) {
  out.clear();
  if (path.empty()) return true;
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                        static_cast<int>(path.size()), nullptr, 0);
  if (units <= 0) return false;
  out.resize(static_cast<size_t>(units));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                      &out[0], units);
  for (wchar_t& unit : out) {
    if (unit == L'/') unit = L'\\';
  }
  // "C:" alone is the current directory of drive C, not its root.
  if (out.size() == 2 && out[1] == L':') out += L'\\';
  return true;
}

std::string to_utf8(const wchar_t* text, size_t units) {
  if (units == 0) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), &out[0], bytes, nullptr, nullptr);
  return out;
}

// Owns one handle.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.release();
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  int close() {
    if (!valid()) return 0;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? 0 : last_errno();
  }

 private:
  HANDLE handle_;
};

class WindowsReadableFile final : public ReadableFile {
 public:
  WindowsReadableFile(HANDLE handle, uint64_t size) : handle_(handle), size_(size) {}
  uint64_t size() const override { return size_; }
  int read_at(uint64_t offset, char* out, size_t count, size_t& filled) override {
    filled = 0;
    while (filled < count) {
      OVERLAPPED at{};
      const uint64_t position = offset + filled;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const size_t left = count - filled;
      const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      DWORD got = 0;
      if (!ReadFile(handle_.get(), out + filled, chunk, &got, &at)) {
        // A read from the end on is refused with ERROR_HANDLE_EOF: the end.
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        return errno_of(error);
      }
      if (got == 0) break;
      filled += got;
    }
    return 0;
  }

 private:
  Handle handle_;
  uint64_t size_;
};

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE handle) : handle_(handle) {}
  // The file takes the access list of its directory: in the user's profile
  // only the user (and the system's administrators) may read it.
  int restrict_to_owner() override { return 0; }
  int append(std::string_view data) override {
    const char* next = data.data();
    size_t left = data.size();
    while (left > 0) {
      const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteFile(handle_.get(), next, chunk, &written, nullptr)) return last_errno();
      if (written == 0) return EIO;
      next += written;
      left -= written;
    }
    return 0;
  }
  int sync() override { return FlushFileBuffers(handle_.get()) ? 0 : last_errno(); }
  int close() override { return handle_.close(); }

 private:
  Handle handle_;
};

// Directories whose removal was asked for while this process held their
// lock file open: the handle that closes it last removes them.
std::mutex removal_mutex;
std::set<std::wstring> removals_asked;

std::wstring lock_file_of(const std::wstring& directory) {
  std::wstring path = directory;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + kLockFileName;
}

// Opens the lock file of a directory, made when missing. It is not shared
// for deletion: the file stays while anyone uses it.
HANDLE open_lock_file(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
                     nullptr);
}

class WindowsDirectoryHandle final : public DirectoryHandle {
 public:
  // `lock_file` may be invalid: another program held the file unshared, and
  // try_lock opens it once it is free.
  WindowsDirectoryHandle(std::wstring directory, std::wstring lock_path, HANDLE lock_file)
      : directory_(std::move(directory)), lock_path_(std::move(lock_path)), lock_file_(lock_file) {}
  ~WindowsDirectoryHandle() override {
    if (!lock_file_.valid()) return;
    lock_file_.close();  // drops the lock
    // The lock file goes with its last user: the delete fails while another
    // writer has it open, which then goes on with it.
    if (DeleteFileW(lock_path_.c_str())) {
      bool remove = false;
      {
        std::lock_guard<std::mutex> guard(removal_mutex);
        remove = removals_asked.erase(directory_) > 0;
      }
      if (remove) RemoveDirectoryW(directory_.c_str());
    }
  }
  int try_lock(bool& taken) override {
    taken = false;
    if (!lock_file_.valid()) {
      const HANDLE file = open_lock_file(lock_path_);
      if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Another program holds the file without sharing it, or its last
        // user is deleting it: held, as a lock would be.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) return 0;
        // The directory went meanwhile: the caller asks was_removed() next
        // and starts again.
        if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) {
          taken = true;
          return 0;
        }
        return errno_of(error);
      }
      lock_file_ = Handle(file);
    }
    OVERLAPPED whole{};
    if (LockFileEx(lock_file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole)) {
      taken = true;
      return 0;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? 0 : errno_of(error);
  }
  int was_removed(bool& removed) override {
    removed = GetFileAttributesW(directory_.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (removed || !lock_file_.valid()) return 0;
    FILE_STANDARD_INFO status{};
    if (!GetFileInformationByHandleEx(lock_file_.get(), FileStandardInfo, &status, sizeof status)) {
      return last_errno();
    }
    removed = status.DeletePending || status.NumberOfLinks == 0;
    return 0;
  }

 private:
  std::wstring directory_;
  std::wstring lock_path_;
  Handle lock_file_;
};

// Six letters or digits that make a temporary name unique.
void random_suffix(char* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned int value = 0;
  for (int i = 0; i < 6; ++i) {
    if (rand_s(&value) != 0) value = static_cast<unsigned int>(GetTickCount64()) * 2654435761u + i;
    out[i] = kAlphabet[value % (sizeof kAlphabet - 1)];
  }
}

// The user's roaming application data folder, with '/' separators.
std::string roaming_app_data() {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  std::string path;
  if (SUCCEEDED(result) && folder != nullptr) {
    path = to_utf8(folder, wcslen(folder));
  }
  CoTaskMemFree(folder);
  if (path.empty()) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kNoHome,
                          "Cannot find the application data folder of the current user");
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (path.size() > 3 && path.back() == '/') path.pop_back();
  return path;
}

// Whether `path` is only the server or share part of a network path
// ("//server" or "//server/share"), which can be neither made nor tested
// as a directory.
bool is_network_root(const std::string& path) {
  if (path.size() < 3 || path[0] != '/' || path[1] != '/') return false;
  const size_t server_end = path.find('/', 2);
  if (server_end == std::string::npos) return true;
  return path.find('/', server_end + 1) == std::string::npos;
}

class WindowsEnv final : public Env {
 public:
  int open_readable(const std::string& path, std::unique_ptr<ReadableFile>& out) override {
    std::wstring wide;
    if (!to_wide(path, wide)) return EINVAL;
    // Sharing for deletion lets a writer replace the file while it is read.
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_errno();
    // A console or pipe standing at the path would never end.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return EINVAL;
    BY_HANDLE_FILE_INFORMATION status{};
    if (!GetFileInformationByHandle(file.get(), &status)) return last_errno();
    if ((status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    const uint64_t size = (static_cast<uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow;
    out = std::make_unique<WindowsReadableFile>(file.release(), size);
    return 0;
  }

  int path_exists(const std::string& path, bool& exists) override {
    exists = false;
    std::wstring wide;
    if (!to_wide(path, wide)) return 0;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      exists = true;
      return 0;
    }
    const int error = last_errno();
    return error == ENOENT || error == ENAMETOOLONG || error == EINVAL || error == ENOTDIR ? 0
                                                                                           : error;
  }

  int make_directory(const std::string& path, bool& created) override {
    created = false;
    if (is_network_root(path)) return 0;
    std::wstring wide;
    if (!to_wide(path, wide)) return EINVAL;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
    }
    const int missing = last_errno();
    if (missing != ENOENT) return missing;
    if (CreateDirectoryW(wide.c_str(), nullptr)) {
      created = true;
      return 0;
    }
    const int error = last_errno();
    // Another process may have made it in the meantime.
    attributes = GetFileAttributesW(wide.c_str());
    if (error == EEXIST && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return 0;
    }
    return error;
  }

  int remove_directory(const std::string& path) override {
    std::wstring wide;
    if (!to_wide(path, wide)) return EINVAL;
    if (RemoveDirectoryW(wide.c_str())) return 0;
    if (GetLastError() != ERROR_DIR_NOT_EMPTY) return last_errno();
    // Empty but for the lock file: it goes first, unless a writer has it
    // open; when this process does, its handle removes the directory once
    // it closes the file.
    for (const std::string& name : list_directory(path)) {
      std::wstring wide_name;
      if (name != "." && name != ".." && (!to_wide(name, wide_name) || wide_name != kLockFileName)) {
        return ENOTEMPTY;
      }
    }
    if (!DeleteFileW(lock_file_of(wide).c_str())) {
      std::lock_guard<std::mutex> guard(removal_mutex);
      removals_asked.insert(wide);
      return ENOTEMPTY;
    }
    return RemoveDirectoryW(wide.c_str()) ? 0 : last_errno();
  }

  std::vector<std::string> list_directory(const std::string& path) override {
    std::vector<std::string> names;
    std::wstring wide;
    if (!to_wide(path, wide)) return names;
    if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
    wide += L'*';
    WIN32_FIND_DATAW entry;
    const HANDLE listing = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(to_utf8(entry.cFileName, wcslen(entry.cFileName)));
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
    return names;
  }

  int open_directory(const std::string& path, std::unique_ptr<DirectoryHandle>& out) override {
    std::wstring wide;
    if (!to_wide(path, wide)) return EINVAL;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_errno();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    // Opened now, so that the holder's last close leaves the file and the
    // directory to this handle.
    std::wstring lock_path = lock_file_of(wide);
    Handle file(open_lock_file(lock_path));
    if (!file.valid()) {
      const DWORD error = GetLastError();
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return errno_of(error);
    }
    out = std::make_unique<WindowsDirectoryHandle>(std::move(wide), std::move(lock_path),
                                                   file.release());
    return 0;
  }

  int create_temporary(const std::string& prefix, std::string& name,
                       std::unique_ptr<WritableFile>& out) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[6];
      random_suffix(suffix);
      name = prefix + "." + std::string(suffix, sizeof suffix);
      std::wstring wide;
      if (!to_wide(name, wide)) return EINVAL;
      Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file.valid()) {
        out = std::make_unique<WindowsWritableFile>(file.release());
        return 0;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return errno_of(error);
    }
    return EEXIST;
  }

  int rename_file(const std::string& from, const std::string& to) override {
    std::wstring wide_from;
    std::wstring wide_to;
    if (!to_wide(from, wide_from) || !to_wide(to, wide_to)) return EINVAL;
    // A reader that opened the file without sharing for deletion (a virus
    // scanner, a backup program) holds it for a moment: the replacement is
    // tried for up to a second.
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
      }
      const DWORD error = GetLastError();
      if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 20) {
        return errno_of(error);
      }
      Sleep(50);
    }
  }

  int remove_file(const std::string& path) override {
    std::wstring wide;
    if (!to_wide(path, wide)) return EINVAL;
    return DeleteFileW(wide.c_str()) ? 0 : last_errno();
  }

  // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk, and
  // a directory cannot be flushed on its own.
  int sync_directory(const std::string&) override { return 0; }

  std::string data_directory() override {
    static const std::string directory = roaming_app_data() + "/divevarizu";
    return directory;
  }

  // Counts the time the machine sleeps or hibernates, unlike the interrupt
  // time without bias.
  uint64_t clock_ms() override { return GetTickCount64(); }
};

}  // namespace

Env& system_env() {
  static WindowsEnv env;
  return env;
}

const char* name_refusal(std::string_view name) { return windows_name_refusal(name); }

}  // namespace ombrix_platform
