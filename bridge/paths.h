#ifndef OMBRIX_BRIDGE_PATHS_H
#define OMBRIX_BRIDGE_PATHS_H

#include <string>

// Where a database of a given name lives: the file `name` in the user's data
// directory of the platform layer (on Linux ~/.local/share/divevarizu/, with
// the home directory of the user database; HOME is not consulted). Text
// only: nothing is looked at or made on disk.
namespace ombrix_controller {

// The data directory with a slash at its end. Throws an ombrix_core::Failure
// (kNoHome) when the user has no home directory.
std::string get_app_data_path_prefix();

// The prefix followed by `name`, byte for byte. Throws an
// ombrix_core::Failure (kInvalidName), computing nothing, when a
// slash-separated component of `name` is "..", `name` holds a zero byte, its
// last component has the form of a temporary file, or the platform's file
// system cannot hold it; kNoHome as above.
std::string get_database_path(std::string name);

}  // namespace ombrix_controller

#endif
