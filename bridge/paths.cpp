/*
 * Builds database paths from names by text checks alone: get_database_path runs them in turn, and
 * a path comes back only for a name that passed them all.
 */
#include "paths.h"

#include <string_view>

#include "ombrix/failure.h"
#include "ombrix/platform/env.h"
#include "ombrix/storage/local.h"

namespace ombrix_controller {

namespace {

// Compares whole components: "a/../b" is refused, while "a..b" and "..." pass.
bool has_parent_component(const std::string& name) {
  size_t start = 0;
  while (true) {
    const size_t end = name.find('/', start);
    const size_t length = (end == std::string::npos ? name.size() : end) - start;
    if (name.compare(start, length, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

[[noreturn]] void refuse(const char* message) {
  throw ombrix_core::Failure(ombrix_core::FailureKind::kInvalidName, message);
}

}  // namespace

std::string get_app_data_path_prefix() { return ombrix_platform::env().data_directory() + "/"; }

std::string get_database_path(std::string name) {
  // C file functions stop at a zero byte, so the path used would be shorter than the name checked.
  if (name.find('\0') != std::string::npos) {
    refuse("Invalid database name: it holds a zero byte");
  }
  if (has_parent_component(name)) {
    refuse("Invalid database name: it may not hold a \"..\" component");
  }
  // For "work/a" this is "a"; without a slash it is the whole name.
  const size_t slash = name.rfind('/');
  const std::string_view last =
      slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
  if (ombrix_storage::is_temporary_file_name(last)) {
    refuse(
        "Invalid database name: it has the form of a database's temporary file (.tmp. and six "
        "letters or digits at its end)");
  }
  // A null reason means the name is acceptable.
  if (const char* reason = ombrix_platform::name_refusal(name)) refuse(reason);
  return get_app_data_path_prefix() + name;
}

}  // namespace ombrix_controller
