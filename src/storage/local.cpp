/*
 * Reads and replaces a database file that starts with a version tag, and recognises the names of
 * its temporary files. Reads take no lock, while a write needs the directory's lock and goes
 * through file_io::replace_file(). FileReader instead keeps one file open and hands it out in
 * pieces.
 */
#include "ombrix/storage/local.h"



#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "file_io.h"

namespace ombrix_storage {

bool is_temporary_file_name(std::string_view name) {
  const size_t infix = std::char_traits<char>::length(TEMPORARY_INFIX);
  // For a shorter name the subtraction below would wrap and substr() would throw.
  if (name.size() < infix + TEMPORARY_SUFFIX_SIZE) return false;
  const std::string_view tail = name.substr(name.size() - infix - TEMPORARY_SUFFIX_SIZE);
  if (tail.compare(0, infix, TEMPORARY_INFIX) != 0) return false;
  for (const char c : tail.substr(infix)) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric) return false;
  }
  return true;
}

LocalStorage::LocalStorage(const char* path) : path(path) {}

LocalStorage::LocalStorage(std::string path) : path(std::move(path)) {}

std::string LocalStorage::get_temp_path() const { return path + ".tmp"; }

std::string LocalStorage::read_file_version() const {
  return file_io::read_range(path, 0, VERSION_TAG_SIZE);
}

std::string LocalStorage::read(int32_t offset) const {
  // The offset counts from the end of the tag, so with a 7-byte tag -7 reads from byte 0 and -8
  // gives an empty string.
  const int64_t start = static_cast<int64_t>(VERSION_TAG_SIZE) + offset;
  if (start < 0) return "";
  return file_io::read_range(path, static_cast<uint64_t>(start),
                             std::numeric_limits<uint64_t>::max());
}

WriteLock LocalStorage::lock() const {
  return WriteLock::acquire(file_io::parent_directory(path));
}

// The temporary lock lives until the full expression ends, so it covers the whole replacement.
void LocalStorage::write(std::string buffer) const { write(lock(), std::move(buffer)); }

void LocalStorage::write(const WriteLock& lock, std::string buffer) const {
  file_io::replace_file(lock, path, get_temp_path(),
                        {std::string_view(VERSION_TAG, VERSION_TAG_SIZE), buffer});
}

FileReader::FileReader(const std::string& path, int64_t offset)
    : file_(ombrix_platform::env().open_readable(path)) {
  if (!file_ || offset < 0 || file_->size() <= static_cast<uint64_t>(offset)) {
    file_.reset();
    return;
  }
  position_ = static_cast<uint64_t>(offset);
  remaining_ = file_->size() - position_;
}

FileReader::~FileReader() = default;

size_t FileReader::read(char* buffer, size_t size) {
  if (!file_) return 0;
  const size_t filled = file_->read_at(position_, buffer, size);
  // The end, or an error: nothing more is read.
  if (filled < size) file_.reset();
  position_ += filled;
  // Clamped so that the unsigned count cannot wrap; after a failed read it keeps the bytes not
  // delivered.
  remaining_ -= std::min<uint64_t>(remaining_, filled);
  return filled;
}

}  // namespace ombrix_storage
