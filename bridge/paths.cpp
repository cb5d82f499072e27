#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "ombrix/storage/local.h"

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
    throw ombrix::Failure(ombrix::FailureKind::kNoHome,
                          "Cannot find the home directory of the current user");
  }
  return found->pw_dir;
}

}  // namespace

std::string get_app_data_path_prefix() {
  // Looked up once per process: reading the user database takes six system
  // calls, twice what fetchSalt needs for its own file. A failed lookup is
  // not kept, so the next command tries again.
  static const std::string prefix = home_directory() + "/.local/share/divevarizu/";
  return prefix;
}

std::string get_database_path(std::string name) {
  if (name.find('\0') != std::string::npos) {
    throw InvalidDatabaseName("Invalid database name: it holds a zero byte");
  }
  if (has_parent_component(name)) {
    throw InvalidDatabaseName("Invalid database name: it may not hold a \"..\" component");
  }
  const size_t slash = name.rfind('/');
  if (ombrix_storage::is_temporary_file_name(
          slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1))) {
    throw InvalidDatabaseName(
        "Invalid database name: it has the form of a database's temporary file (.tmp. and six "
        "letters or digits at its end)");
  }
  return get_app_data_path_prefix() + name;
}

}  // namespace ombrix_controller
