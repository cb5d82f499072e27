#include "ombrix/storage/local.h"

#include <limits>
#include <string_view>
#include <utility>

#include "file_io.h"

namespace ombrix_storage {

LocalStorage::LocalStorage(const char* path) : path(path) {}

LocalStorage::LocalStorage(std::string path) : path(std::move(path)) {}

std::string LocalStorage::get_temp_path() const { return path + ".tmp"; }

std::string LocalStorage::read_file_version() const {
  return file_io::read_range(path, 0, VERSION_TAG_SIZE);
}

std::string LocalStorage::read(int32_t offset) const {
  return file_io::read_range(
      path, static_cast<int64_t>(VERSION_TAG_SIZE) + offset,
      std::numeric_limits<uint64_t>::max());
}

void LocalStorage::write(std::string buffer) const {
  file_io::replace_file(path, get_temp_path(),
                        {std::string_view(VERSION_TAG, VERSION_TAG_SIZE), buffer});
}

}  // namespace ombrix_storage
