#include "paths.h"

#include <pwd.h>
#include <unistd.h>

namespace ombrix_controller {

namespace {

bool has_parent_component(const std::string& name) {
  size_t start = 0;
  while (true) {
    size_t end = name.find('/', start);
    size_t length = (end == std::string::npos ? name.size() : end) - start;
    if (name.compare(start, length, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

std::string get_app_data_path_prefix() {
  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] == '\0') {
    throw ombrix::Failure(ombrix::FailureKind::kNoHome,
                          "Cannot find the home directory of the current user");
  }
  std::string prefix(entry->pw_dir);
  prefix += "/.local/share/";
  prefix += "divevarizu";
  prefix += "/";
  return prefix;
}

std::string get_database_path(std::string name) {
  if (name.find('\0') != std::string::npos) {
    throw InvalidDatabaseName("Invalid database name: it holds a zero byte");
  }
  if (has_parent_component(name)) {
    throw InvalidDatabaseName("Invalid database name: it may not hold a \"..\" component");
  }
  return get_app_data_path_prefix() + name;
}

}  // namespace ombrix_controller
