#ifndef OMBRIX_BRIDGE_PATHS_H
#define OMBRIX_BRIDGE_PATHS_H

#include <string>

#include "ombrix/failure.h"

// Where database files live: <home>/.local/share/divevarizu/<name>, with the
// home directory taken from the user database (HOME is not consulted).
namespace ombrix_controller {

// A database name that would leave the data directory or cut the path.
class InvalidDatabaseName : public ombrix::Failure {
 public:
  explicit InvalidDatabaseName(const std::string& message)
      : ombrix::Failure(ombrix::FailureKind::kInvalidName, message) {}
};

// The data directory with a trailing slash. Throws an ombrix::Failure
// (kNoHome) when the process's user has no entry or no home directory.
std::string get_app_data_path_prefix();

// The prefix followed by `name`, byte for byte. Throws InvalidDatabaseName
// when a slash-separated component of `name` is ".." or `name` holds a zero
// byte, or when its last component has the form of a temporary file;
// nothing is computed for such a name.
std::string get_database_path(std::string name);

}  // namespace ombrix_controller

#endif
