#ifndef OMBRIX_BRIDGE_CALLING_CONVENTION_H
#define OMBRIX_BRIDGE_CALLING_CONVENTION_H

#include <napi.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ombrix/secret.h"

namespace ombrix_bridge {

enum class ArgumentType { kString, kNumber };

struct ArgumentCheck {
  ArgumentType type;
  const char* message;  // TypeError text when this argument has another type
};

// What a command accepts: an exact argument count and the type checks of its
// leading arguments, in order (usually one per argument).
struct Signature {
  size_t count;
  const char* count_message;  // TypeError text for a wrong count
  std::vector<ArgumentCheck> checks;
};

// True when the call has exactly the expected arguments. Otherwise sets the
// TypeError of the first fault as the pending script exception and returns
// false; the command must then return null at once.
bool arguments_match(const Napi::CallbackInfo& info, const Signature& signature);

// The UTF-8 bytes of a string argument, zero bytes included, with room for
// `spare_bytes` more without growing (sealing a document in place adds its
// tag). A value that is not a string makes the host conversion fail with a
// Napi::Error.
std::string string_argument(const Napi::CallbackInfo& info, size_t index,
                            size_t spare_bytes = 0);

// The database file path for the database name in the first argument.
// Throws an ombrix_core::Failure for a name that would leave the data directory.
std::string path_argument(const Napi::CallbackInfo& info);

// string_argument() of an argument that may hold a secret (a passphrase,
// entry data, a document): the copy goes into memory that is wiped.
ombrix_core::SecretString secret_argument(const Napi::CallbackInfo& info, size_t index,
                                     size_t spare_bytes = 0);

// A script string of the UTF-8 text `bytes` up to their first zero byte.
// Takes the bytes, and wipes them once the script no longer holds them
// when the host keeps them instead of copying (opened documents).
Napi::Value text_result(Napi::Env env, std::string bytes);
// text_result() of a text that may hold a secret: it is wiped once the host
// has its copy, or once the script no longer holds it.
Napi::Value text_result(Napi::Env env, ombrix_core::SecretString bytes);

// A script string of `size` ASCII characters, such as Base64 text; takes
// the characters.
Napi::Value ascii_result(Napi::Env env, std::unique_ptr<char[]> chars, size_t size);

using Command = Napi::Value (*)(const Napi::CallbackInfo&);

// Runs `command` so that no C++ exception leaves it: host errors are rethrown
// into the script as the host reported them, every other failure becomes a
// script Error with a plain message and a stable `code` (ERR_OMBRIX_...).
Napi::Value run_guarded(Command command, const Napi::CallbackInfo& info);
// run_guarded() of any work of a call, such as a method of a wrapped object.
Napi::Value run_guarded(const std::function<Napi::Value()>& work, const Napi::CallbackInfo& info);

template <Command command>
Napi::Value guarded(const Napi::CallbackInfo& info) {
  return run_guarded(command, info);
}

// One command of a module's table: its script name and its guarded function.
struct CommandEntry {
  const char* name;
  Command command;
};

// Installs the commands of `table` on `exports`, in table order (part of a
// module's interface). Each function owns a small record with the callback,
// freed by its finaliser.
template <size_t count>
Napi::Object install_commands(Napi::Env env, Napi::Object exports,
                              const CommandEntry (&table)[count]) {
  for (const CommandEntry& entry : table) {
    exports.Set(entry.name, Napi::Function::New(env, entry.command));
  }
  return exports;
}

}  // namespace ombrix_bridge

#endif
