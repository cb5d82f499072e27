#ifndef OMBRIX_SERVICE_PATHS_H
#define OMBRIX_SERVICE_PATHS_H

#include <string>

// Where a database of a given name lives: the file `name` in the user's data
// directory of the platform layer (on Linux ~/.local/share/divevarizu, with
// the home directory of the user database; HOME is not consulted).
namespace ombrix_service {

// The data directory, a slash and `name`, byte for byte. Throws an
// ombrix_core::Failure (kInvalidName) when a slash-separated component of `name`
// is "..", `name` holds a zero byte, or its last component has the form of a
// temporary file; nothing is computed for such a name. Throws kNoHome when
// the user has no home directory.
std::string database_path(const std::string& name);

}  // namespace ombrix_service

#endif
